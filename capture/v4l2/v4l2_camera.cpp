/*
 * Holds the program's one open camera and carries out its calls: open, close, capture, properties,
 * torch and plug events. Init finds and opens a node, lists its formats and controls and starts a
 * CaptureWorker; Begin turns the requested window into a StreamRequest for that worker, whose
 * events come back through AfterFrame, MarkLost and SetStatusUnlessLost. apiMutex_ puts opening,
 * closing, capture and property calls in sequence, and calls made on the capture thread skip it;
 * cameraMutex_ guards just the pointer, controlMutex the controls and torch state. A lost status
 * stays until Init or Deinit replaces it.
 */
#include "capture/v4l2/v4l2_camera.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "capture/v4l2/device_discovery.h"
#include "capture/v4l2/problem_log.h"

namespace vizora::v4l2 {

namespace {

// No phone sensor or webcam is larger; a larger request is a broken record.
constexpr int32_t kLargestSensorSide = 16384;
constexpr int32_t kMainSensor = 1;
constexpr int32_t kFrontSensor = 2;
// FlashLight modes: the program sends 3 when a snapshot is armed and 4 with every
// frame while it stays armed; 0 and 1 switch the torch off and on for good.
constexpr int32_t kTorchOff = 0, kTorchOn = 1, kFlashSnapshot = 3, kFlashKeep = 4;

// A configured /dev/v4l/by-id link and the node it leads to are one camera.
bool SamePath(const std::string& a, const std::string& b) {
  char resolvedA[PATH_MAX];
  char resolvedB[PATH_MAX];
  if (::realpath(a.c_str(), resolvedA) != nullptr && ::realpath(b.c_str(), resolvedB) != nullptr) {
    return std::strcmp(resolvedA, resolvedB) == 0;
  }
  return a == b;
}

const char* ExposureName(int32_t mode) {
  switch (mode) {
    case kExposureLocked: return "locked";
    case kExposureAutoNight: return "night";
    default: return "automatic";
  }
}

}  // namespace

V4l2Camera& V4l2Camera::Instance() {
  static V4l2Camera camera;
  return camera;
}

V4l2Camera::V4l2Camera() {
  // The problem log is used until this object is gone at exit, so it is built first
  // and outlives it.
  ForgetReportedProblems();
}

V4l2Camera::~V4l2Camera() {
  {
    // The watch goes first: its thread calls Survey and OnPlug on this object, so it must have
    // ended before the members are torn down.
    std::lock_guard lock(watchMutex_);
    watch_.Stop();
  }
  std::lock_guard lock(apiMutex_);
  Close();
}

std::shared_ptr<V4l2Camera::OpenCamera> V4l2Camera::Current() const {
  // The copied pointer keeps the camera alive for the caller even if another thread closes it
  // meanwhile.
  std::lock_guard lock(cameraMutex_);
  return camera_;
}

V4l2Camera::Configuration V4l2Camera::ConfigurationNow() const {
  std::lock_guard lock(configMutex_);
  return config_;
}

void V4l2Camera::Configure(const char* devicePath, int32_t frameIntervalMs, int32_t reversedOrder) {
  std::lock_guard lock(configMutex_);
  // Survey sees a new path at once, but the open camera stays until the next Init; interval and
  // byte order count from the next Begin.
  config_.devicePath = devicePath != nullptr ? devicePath : "";
  config_.frameIntervalMs = frameIntervalMs > 0 ? static_cast<uint32_t>(frameIntervalMs) : 0;
  config_.reversedOrder = reversedOrder != 0;
}

void V4l2Camera::SetStatusUnlessLost(int32_t status) {
  // A failed exchange reloads `current`, so a loss reported by another thread in between ends the
  // loop instead of being overwritten.
  int32_t current = status_.load();
  while (current != VIZORA_CAMERA_LOST && !status_.compare_exchange_weak(current, status)) {
  }
}

void V4l2Camera::MarkLost() {
  // The closed and none statuses are left as they are, so a late event from a worker or the watch
  // cannot turn a closed camera into a lost one.
  int32_t current = status_.load();
  while ((current == VIZORA_CAMERA_READY || current == VIZORA_CAMERA_STREAMING || current == VIZORA_CAMERA_BUSY ||
          current == VIZORA_CAMERA_FAILED) &&
         !status_.compare_exchange_weak(current, VIZORA_CAMERA_LOST)) {
  }
}

// ---- Opening and closing -------------------------------------------------------

void V4l2Camera::Close() {
  std::shared_ptr<OpenCamera> camera;
  {
    // The pointer is taken out under the lock, but the worker is stopped without it, because its
    // frame handler calls Current, which takes the same lock.
    std::lock_guard lock(cameraMutex_);
    camera = std::move(camera_);
  }
  if (!camera) return;
  camera->worker->Quit();
  {
    // `camera` still holds the node, so the torch can be switched off after the worker was told to
    // quit.
    std::lock_guard lock(camera->controlMutex);
    if (camera->torchLit) SetTorch(*camera, false);
  }
}

int32_t V4l2Camera::Open(int32_t* sensor) {
  const Configuration config = ConfigurationNow();
  const bool front = sensor != nullptr && *sensor == kFrontSensor;
  std::vector<std::string> candidates;
  if (!config.devicePath.empty()) candidates.push_back(config.devicePath);
  // A configured camera goes first, followed by others only when the front one is wanted. With
  // /dev/video2 configured and video0 and video2 found, the list is video2, video0, and the front
  // camera is video0.
  if (config.devicePath.empty() || front) {
    for (std::string& path : FindCameras()) {
      if (config.devicePath.empty() || !SamePath(path, config.devicePath)) candidates.push_back(std::move(path));
    }
  }
  if (candidates.empty()) {
    ReportProblem("", "no camera found");
    status_ = VIZORA_CAMERA_NONE;
    return 0;
  }
  // The front camera is the second one; with a single camera it is that camera.
  const size_t chosen = front && candidates.size() >= 2 ? 1 : 0;
  // Writes the main sensor back to the caller, who asked for a front camera that does not exist.
  if (front && chosen == 0) *sensor = kMainSensor;

  auto camera = std::make_shared<OpenCamera>();
  camera->node = std::make_shared<DeviceNode>();
  DeviceNode& node = *camera->node;
  const std::string& path = candidates[chosen];
  if (const int error = node.Open(path); error != 0) {
    ReportProblem(path, "cannot open the camera", error);
    status_ = error == ENOENT ? VIZORA_CAMERA_NONE : error == EBUSY ? VIZORA_CAMERA_BUSY : VIZORA_CAMERA_FAILED;
    return 0;
  }
  if (!IsCaptureNode(node.nodeCapabilities())) {
    ReportProblem(path, "not a camera (it does not capture video by streaming)");
    status_ = VIZORA_CAMERA_FAILED;
    return 0;
  }
  camera->offers = ListFormatOffers(node);
  if (camera->offers.empty()) {
    ReportProblem(path, "the camera offers no picture format the program can use (YUYV, UYVY or Motion-JPEG)");
    status_ = VIZORA_CAMERA_FAILED;
    return 0;
  }
  camera->controls = QueryControls(node);

  WorkerEvents events;
  events.cameraGone = [this] {
    MarkLost();
    OnPlug(false);
  };
  events.frameDone = [this] { AfterFrame(); };
  events.captureStopped = [this](BeginResult reason) {
    SetStatusUnlessLost(reason == BeginResult::kBusy ? VIZORA_CAMERA_BUSY : VIZORA_CAMERA_FAILED);
  };
  camera->worker = std::make_unique<CaptureWorker>(camera->node, std::move(events));
  if (!camera->worker->Launch()) {
    status_ = VIZORA_CAMERA_FAILED;
    return 0;
  }
  {
    std::lock_guard lock(cameraMutex_);
    // Published only once everything has succeeded: after an earlier return Current stays empty,
    // and later calls see no camera.
    camera_ = std::move(camera);
  }
  // Earlier problems are told again only once the camera has worked (Begin): a
  // program that keeps asking a busy camera must not fill the terminal.
  status_ = VIZORA_CAMERA_READY;
  return 1;
}

int32_t V4l2Camera::Init(int32_t* sensor) {
  if (OnCaptureThread()) return 0;  // a camera is not reopened from inside its own frame
  std::lock_guard lock(apiMutex_);
  Close();
  // The watch starts before Open, so a camera plugged in after a failed Init is still noticed.
  EnsureWatch();
  return Open(sensor);
}

int32_t V4l2Camera::Deinit() {
  // apiMutex_ is not taken on this path: another thread may hold it while it waits for this very
  // thread to finish.
  if (OnCaptureThread()) {
    // From inside the callback: the capture thread ends itself once it returns.
    std::shared_ptr<OpenCamera> camera;
    {
      std::lock_guard lock(cameraMutex_);
      camera = std::move(camera_);
    }
    if (camera) {
      camera->worker->Quit();
      std::lock_guard controlLock(camera->controlMutex);
      if (camera->torchLit) SetTorch(*camera, false);
    }
    status_ = VIZORA_CAMERA_CLOSED;
    return 1;
  }
  std::lock_guard lock(apiMutex_);
  Close();
  status_ = VIZORA_CAMERA_CLOSED;
  return 1;
}

// ---- Capture -------------------------------------------------------------------

int32_t V4l2Camera::Begin(const BeginParams* params) {
  if (params == nullptr || params->frameCallback == nullptr) return 0;
  const int32_t sensorWidth = params->sensorWidth;
  const int32_t sensorHeight = params->sensorHeight;
  // The edges are inclusive: left 0 and right 639 make a width of 640. The 64-bit arithmetic keeps
  // the subtraction from overflowing on extreme edges.
  const PixelRect window{params->windowLeft, params->windowTop,
                         static_cast<int32_t>(int64_t{params->windowRight} - params->windowLeft + 1),
                         static_cast<int32_t>(int64_t{params->windowBottom} - params->windowTop + 1)};
  // The width must be even because 4:2:2 pixels share their colour in pairs.
  if (sensorWidth <= 0 || sensorHeight <= 0 || sensorWidth > kLargestSensorSide ||
      sensorHeight > kLargestSensorSide || window.x < 0 || window.y < 0 || window.width < 2 ||
      (window.width & 1) != 0 || window.height < 1 || int64_t{window.x} + window.width > sensorWidth ||
      int64_t{window.y} + window.height > sensorHeight) {
    ReportProblem("", "cannot capture a " + std::to_string(window.width) + "x" + std::to_string(window.height) +
                          " window at " + std::to_string(window.x) + "," + std::to_string(window.y) + " of a " +
                          std::to_string(sensorWidth) + "x" + std::to_string(sensorHeight) + " picture");
    return 0;
  }

  std::unique_lock<std::mutex> lock(apiMutex_, std::defer_lock);
  if (!OnCaptureThread()) lock.lock();
  const std::shared_ptr<OpenCamera> camera = Current();
  if (!camera || status_ == VIZORA_CAMERA_LOST) return 0;  // Init opens the camera again
  const Configuration config = ConfigurationNow();
  const std::optional<FormatChoice> choice =
      ChooseFormat(camera->offers, static_cast<uint32_t>(sensorWidth), static_cast<uint32_t>(sensorHeight),
                   config.frameIntervalMs);
  if (!choice) return 0;  // Open made sure there is a usable format

  {
    std::lock_guard controlLock(camera->controlMutex);
    // Stored even if the writes below fail: a later effect change reads it to decide the exposure
    // priority.
    camera->picture.exposureMode = params->exposureMode;
    std::optional<int32_t> exposure;
    // Read before the writes, while the automatic exposure still sets the time.
    if (params->exposureMode == kExposureLocked) exposure = ReadControl(*camera->node, V4L2_CID_EXPOSURE_ABSOLUTE);
    const std::vector<ControlWrite> writes =
        ExposureWrites(params->exposureMode, camera->picture, camera->controls, exposure);
    // A refused exposure is reported, but the capture goes on without it.
    if (!ApplyWrites(*camera, writes)) {
      ReportProblem(camera->node->path(), std::string("cannot set the ") + ExposureName(params->exposureMode) +
                                              " exposure");
    }
  }

  StreamRequest request;
  request.format = *choice;
  request.source = WindowInCameraFrame(*choice, static_cast<uint32_t>(sensorWidth),
                                       static_cast<uint32_t>(sensorHeight), window);
  request.windowWidth = static_cast<uint32_t>(window.width);
  request.windowHeight = static_cast<uint32_t>(window.height);
  request.reversedOrder = config.reversedOrder;
  request.callback = params->frameCallback;
  switch (camera->worker->Begin(request)) {
    case BeginResult::kStarted:
      ForgetReportedProblems();
      SetStatusUnlessLost(VIZORA_CAMERA_STREAMING);
      // The status is read again because the camera can be lost just after it started; the caller
      // then gets 0.
      return status_ == VIZORA_CAMERA_STREAMING ? 1 : 0;
    case BeginResult::kBusy: SetStatusUnlessLost(VIZORA_CAMERA_BUSY); return 0;
    case BeginResult::kFailed: SetStatusUnlessLost(VIZORA_CAMERA_FAILED); return 0;
    case BeginResult::kGone: MarkLost(); return 0;
  }
  return 0;
}

int32_t V4l2Camera::End() {
  std::unique_lock<std::mutex> lock(apiMutex_, std::defer_lock);
  if (!OnCaptureThread()) lock.lock();
  const std::shared_ptr<OpenCamera> camera = Current();
  if (!camera) return 1;
  camera->worker->End();
  {
    std::lock_guard controlLock(camera->controlMutex);
    // A torch switched on with mode 1 stays lit past the capture; only one lit for a snapshot goes
    // out.
    if (camera->torchLit && camera->torchForSnapshot) SetTorch(*camera, false);
  }
  // A busy or failed status stays visible; only a streaming camera becomes ready.
  if (status_ == VIZORA_CAMERA_STREAMING) SetStatusUnlessLost(VIZORA_CAMERA_READY);
  return 1;
}

void V4l2Camera::FrameCounts(uint32_t* delivered, uint32_t* skipped) const {
  const std::shared_ptr<OpenCamera> camera = Current();
  if (delivered != nullptr) *delivered = camera ? camera->worker->delivered() : 0;
  if (skipped != nullptr) *skipped = camera ? camera->worker->skipped() : 0;
}

// ---- Properties and torch ------------------------------------------------------

bool V4l2Camera::ApplyWrites(OpenCamera& camera, const std::vector<ControlWrite>& writes) {
  bool all = true;
  for (const ControlWrite& write : writes) {
    v4l2_control control{write.id, write.value};
    if (const int error = camera.node->Control(VIDIOC_S_CTRL, &control); error != 0) {
      const ControlInfo* info = camera.controls.Find(write.id);
      ReportProblem(camera.node->path(),
                    "cannot set \"" + (info != nullptr ? info->name : std::to_string(write.id)) + "\" to " +
                        std::to_string(write.value),
                    error);
      if (IsDeviceGone(error)) MarkLost();
      all = false;
    }
  }
  return all;
}

int32_t V4l2Camera::SetProperty(int32_t id, int32_t value) {
  std::unique_lock<std::mutex> lock(apiMutex_, std::defer_lock);
  if (!OnCaptureThread()) lock.lock();
  const std::shared_ptr<OpenCamera> camera = Current();
  if (!camera) return 0;
  std::lock_guard controlLock(camera->controlMutex);
  // PropertyWrites changes a copy, which is kept only when the camera took every write, so a
  // failed change does not leave a false night mode behind.
  PictureState picture = camera->picture;
  std::vector<ControlWrite> writes;
  if (!PropertyWrites(id, value, camera->controls, picture, writes)) return 0;
  if (!ApplyWrites(*camera, writes)) return 0;
  camera->picture = picture;
  camera->sentValues[id] = value;
  return 1;
}

int32_t V4l2Camera::GetProperty(int32_t id, int32_t* value) {
  if (value == nullptr) return 0;
  std::unique_lock<std::mutex> lock(apiMutex_, std::defer_lock);
  if (!OnCaptureThread()) lock.lock();
  const std::shared_ptr<OpenCamera> camera = Current();
  if (!camera) return 0;
  std::lock_guard controlLock(camera->controlMutex);
  if (const std::optional<PropertyRange> range = NumericPropertyRange(id)) {
    std::vector<ControlWrite> writes;
    PictureState picture = camera->picture;
    // The control that carries the property: the one its write would go to.
    if (!PropertyWrites(id, range->middle, camera->controls, picture, writes)) return 0;
    // A numeric property yields exactly one write, so front() exists; its value is ignored and
    // only its id is used.
    const std::optional<int32_t> current = ReadControl(*camera->node, writes.front().id);
    const ControlInfo* control = camera->controls.Find(writes.front().id);
    if (!current || control == nullptr) return 0;
    *value = FromControlValue(*current, *range, *control);
    return 1;
  }
  // Item properties read back as they were last set: a camera's white balance or
  // effect does not always map back onto one of the program's items.
  const auto sent = camera->sentValues.find(id);
  if (sent == camera->sentValues.end()) return 0;
  *value = sent->second;
  return 1;
}

void V4l2Camera::SetTorch(OpenCamera& camera, bool on) {
  // The caller holds controlMutex. Lighting the torch leaves torchForSnapshot alone; FlashLight
  // sets it afterwards to suit the mode.
  if (const std::optional<ControlWrite> write = TorchWrite(on, camera.controls)) {
    ApplyWrites(camera, {*write});
    camera.torchLit = on;
    if (!on) camera.torchForSnapshot = false;
  }
}

int32_t V4l2Camera::FlashLight(int32_t mode) {
  const std::shared_ptr<OpenCamera> camera = Current();
  if (!camera) return 0;
  std::lock_guard controlLock(camera->controlMutex);
  if (!TorchWrite(true, camera->controls)) return 0;  // no torch: nothing to drive
  switch (mode) {
    case kTorchOff: SetTorch(*camera, false); return 1;
    case kTorchOn:
      SetTorch(*camera, true);
      // Turns a snapshot torch into a lasting one, which AfterFrame and End leave lit.
      camera->torchForSnapshot = false;
      return 1;
    case kFlashSnapshot:
    case kFlashKeep:
      // A torch that is already lit keeps its kind, so a snapshot does not put out one switched on
      // for good.
      if (!camera->torchLit) {
        SetTorch(*camera, true);
        camera->torchForSnapshot = true;
      }
      camera->torchAsked = true;
      return 1;
    default: return 0;
  }
}

// Capture thread, after each delivered frame: a torch lit for a snapshot goes out
// with the first frame during which the program no longer asked for it.
void V4l2Camera::AfterFrame() {
  const std::shared_ptr<OpenCamera> camera = Current();
  if (!camera) return;
  std::lock_guard controlLock(camera->controlMutex);
  if (!camera->torchForSnapshot) return;
  // Mode 3 sets torchAsked and the next frame clears it. If mode 4 arrives before the following
  // frame the torch stays, otherwise that frame switches it off.
  if (camera->torchAsked) {
    camera->torchAsked = false;
    return;
  }
  SetTorch(*camera, false);
}

// ---- Plug events ---------------------------------------------------------------

std::vector<std::string> V4l2Camera::Survey() const {
  std::vector<std::string> present;
  for (const std::string& name : ListVideoNodeNames()) {
    const std::string path = "/dev/" + name;
    // A node the user may not open yet (the device manager still setting its
    // permissions) is not there for the program.
    if (::access(path.c_str(), R_OK | W_OK) == 0) present.push_back(path);
  }
  const std::string configured = ConfigurationNow().devicePath;
  // The configured path may be a link outside the listed names. It is compared as text, so the
  // link and its node can both appear in the survey.
  if (!configured.empty() && std::find(present.begin(), present.end(), configured) == present.end() &&
      ::access(configured.c_str(), R_OK | W_OK) == 0) {
    present.push_back(configured);
  }
  return present;
}

bool V4l2Camera::EnsureWatch() {
  // Start does nothing when the watch runs already, so every Init can call this; the mutex keeps
  // it from overlapping with Stop.
  std::lock_guard lock(watchMutex_);
  return watch_.Start([this] { return Survey(); }, [this](bool arrived) { OnPlug(arrived); });
}

void V4l2Camera::OnPlug(bool arrived) {
  // A removal may concern another camera, so the open one is marked lost only when its own path no
  // longer exists; missing permission is not enough.
  if (!arrived) {
    // The open camera's node is gone even when it is not streaming.
    if (const std::shared_ptr<OpenCamera> camera = Current();
        camera && ::access(camera->node->path().c_str(), F_OK) != 0 && errno == ENOENT) {
      MarkLost();
    }
  }
  // The handler runs with the mutex held, called from the watch thread or from the worker's
  // cameraGone event. Once SetPlugHandler returns, the old handler is no longer running; in turn,
  // a handler must not call SetPlugHandler itself, as the mutex is not recursive.
  std::lock_guard lock(handlerMutex_);
  if (handler_ != nullptr) handler_(handlerContext_, arrived ? 1 : 0);
}

bool V4l2Camera::SetPlugHandler(VizoraCameraPlugHandler handler, void* context) {
  {
    // The handler is stored first, so a watch started below finds it at its first event.
    std::lock_guard lock(handlerMutex_);
    handler_ = handler;
    handlerContext_ = context;
  }
  return EnsureWatch();
}

}  // namespace vizora::v4l2

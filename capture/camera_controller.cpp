/*
 * Turns the user's settings into calls on a capture backend: Init and SetProperty when the camera
 * opens, Begin and End around a run of frames, Deinit at the close. SetUp comes first, then
 * OpenCamera, then StartCapture. A geometry or exposure that changes during a run takes effect by
 * ending that run and beginning another. The controller lock covers these steps and is taken again
 * by nested calls, so it has to be recursive. A second mutex guards the geometry and labels, which
 * can thus be read without waiting for a restart.
 */
#include "capture/camera_controller.h"

#include <algorithm>
#include <cstdio>

#include "image/frame.h"

namespace vizora {

namespace {

constexpr int32_t kSensorFront = 2;
constexpr int32_t kFlashOn = 3;
constexpr int32_t kFlashWhileArmed = 4;

}  // namespace

// Resets the ranges and the choices made in them, so it belongs before OpenCamera, which builds
// its size lists from the limits and resolutions stored here.
void CameraController::SetUp(const Setup& setup) {
  Guard guard = Lock();
  backend_ = setup.backend;
  menuDrawingLock_ = setup.menuDrawingLock;
  frameCallback_ = setup.frameCallback;
  clearScreen_ = setup.clearScreen;
  beforeStart_ = setup.beforeStart;
  screenRecording_ = setup.screenRecording;
  SetRanges();

  const CameraWays& ways = device_.camera();
  const int32_t aspects = (ways.fourByThreeOnly || screenRecording_) ? 1 : kAspectCount;
  SetChoices(settings_.VideoAspect, kAspectItems.data(), aspects, 0);
  SetChoices(settings_.PhotoAspect, kAspectItems.data(), aspects, 0);
  SetRange(settings_.VideoSize, 100, 0, 1, 0);
  SetRange(settings_.PhotoSize, 100, 0, 1, 0);
  SetRange(settings_.VideoZoom, 100, 0, 1, ways.videoZoomedIn ? 1 : 0);
  SetRange(settings_.PhotoZoom, 100, 0, 1, 0);

  if (screenRecording_) {
    // The only size is the screen; the other entries are too large for any limit.
    Size2 screen = setup.screen;
    if (screen.height == 220) screen.height = 224;  // whole 16-row blocks for the encoder
    resolutions_[0][0] = screen;
    for (int k = 1; k < kResolutionCount; ++k) resolutions_[static_cast<size_t>(k)][0] = {65536, 65536};
    device_.largestPhoto = {screen.width, screen.height};
    device_.largestVideo = {screen.width, screen.height};
    Rect area = setup.captureWindow;
    // Width and height are cut down to multiples of 16 and the corner to even numbers: 100,51 with
    // 650x490 becomes 100,50 with 640x480. The fit is tested on the cut area, so a window slightly
    // too large for the screen can still pass.
    area.width &= ~15;
    area.height &= ~15;
    area.left &= ~1;
    area.top &= ~1;
    // Sums in 64 bits: the numbers come from a text file the user edits.
    const bool usable = area.width >= 16 && area.height >= 16 && setup.captureWindow.left >= 0 &&
                        setup.captureWindow.top >= 0 && int64_t{area.left} + area.width <= screen.width &&
                        int64_t{area.top} + area.height <= screen.height;
    // An area that does not fit becomes an empty Rect, and its width of 0 is what recordedArea()
    // takes as "no area".
    captureWindow_ = usable ? area : Rect{};
    previewLimit_ = setup.screen;
  } else {
    captureWindow_ = Rect{};
    previewLimit_ = device_.pxa27x ? Size2{640, 480} : Size2{320, 240};
  }
}

void CameraController::SetRanges() {
  SetRange(settings_.Brightness, 9, 1, 1, 4);
  SetRange(settings_.Contrast, 9, 1, 1, 4);
  SetRange(settings_.Saturation, 9, 1, 1, 3);
  SetRange(settings_.Hue, 8, 1, 1, 4);
  SetRange(settings_.Sharpness, 15, 1, 1, 0);
  SetRange(settings_.Gamma, 0, 0, 0, 0);
  switch (device_.camera().ranges) {
    case PropertyRanges::kStandard:
      break;
    case PropertyRanges::kWideBrightness:
      SetRange(settings_.Brightness, 18, 0, 15, 8);
      break;
    case PropertyRanges::kGammaCamera:
      SetRange(settings_.Brightness, 18, 0, 15, 8);
      SetRange(settings_.Saturation, 10, 0, 1, 4);
      SetRange(settings_.Hue, 10, 0, 1, 4);
      SetRange(settings_.Gamma, 11, 0, 1, 0);
      break;
    case PropertyRanges::kDriverCamera:
      SetRange(settings_.Brightness, 9, 0, 1, 4);
      SetRange(settings_.Contrast, 7, 0, 1, 4);
      break;
  }
  SetChoices(settings_.Flicker, kFlickerItems, 0);
  SetChoices(settings_.Ambience, kAmbienceItems, 0);
  SetChoices(settings_.Effect, effectItems_, 0);
  SetChoices(settings_.NightMode, kNightModeItems, 0);
  SetChoices(settings_.PreviewExposure, kExposureItems, 0);
  SetChoices(settings_.SnapshotExposure, kExposureItems, 1);
  SetChoices(settings_.Sensor, kSensorItems, 0);
  SetChoices(settings_.Flashlight, kFlashlightItems, 0);
  // An index of -1 means that nothing was chosen. ConfigureCamera skips such a property, so
  // nothing is sent to the camera for it.
  for (Setting* record : {&settings_.Gamma, &settings_.Brightness, &settings_.Contrast, &settings_.Saturation,
                          &settings_.Hue, &settings_.Sharpness, &settings_.Flicker, &settings_.Ambience,
                          &settings_.Effect, &settings_.NightMode, &settings_.PreviewExposure,
                          &settings_.SnapshotExposure, &settings_.Sensor, &settings_.Flashlight}) {
    record->current = -1;
  }
}

// Recognises the property by its address, so callers must pass the member of settings_ itself; a
// copy would give 0, as does a setting without a number here, such as Sensor.
int32_t CameraController::PropertyId(const Setting& property) const {
  const bool swapped = device_.camera().swapsBrightnessAndContrast;
  if (&property == &settings_.Flicker) return 1;
  if (&property == &settings_.Ambience) return 2;
  if (&property == &settings_.Contrast) return swapped ? 5 : 4;
  if (&property == &settings_.Brightness) return swapped ? 4 : 5;
  if (&property == &settings_.Saturation) return 6;
  if (&property == &settings_.Hue) return 7;
  if (&property == &settings_.Gamma) return 8;
  if (&property == &settings_.Sharpness) return 9;
  if (&property == &settings_.Effect || &property == &settings_.NightMode) return 10;
  return 0;
}

// Returns 1 if the camera is already open, 0 without a backend, and otherwise what Init returned.
// It does not start capture; StartCapture has to follow.
int32_t CameraController::OpenCamera() {
  Guard guard = Lock();
  if (opened_) return 1;
  if (backend_ == nullptr) return 0;
  const bool front = Value(settings_.Sensor) == kSensorFront;
  const Size2 photoLimit = front ? Size2{352, 288} : Size2{device_.largestPhoto.width, device_.largestPhoto.height};
  const Size2 videoLimit = front ? Size2{352, 288} : Size2{device_.largestVideo.width, device_.largestVideo.height};
  {
    // The size lists are rebuilt while menu drawing is held off, and the lock ends with this block
    // so that drawing does not wait for Init.
    const std::unique_lock<std::mutex> drawing = HoldMenuDrawing();
    BuildSizeList(photoSizes_, settings_.PhotoSize, resolutions_, photoLimit,
                  front ? Size2{352, 288} : Size2{640, 480}, device_.camera().lacksSmallestSize,
                  Value(settings_.PhotoAspect));
    BuildSizeList(videoSizes_, settings_.VideoSize, resolutions_, videoLimit,
                  front ? Size2{352, 288} : Size2{320, 240}, device_.camera().lacksSmallestSize,
                  Value(settings_.VideoAspect));
  }
  int32_t sensor = Value(settings_.Sensor);
  if (beforeStart_) beforeStart_(*backend_.load());
  const int32_t result = backend_.load()->Init(&sensor);
  if (result != 0) {
    // Set before ConfigureCamera, which returns at once while the camera counts as closed.
    opened_ = true;
    ConfigureCamera();
  }
  running_ = false;  // a fresh start has nothing running
  return result;
}

// Takes no lock itself and relies on the one OpenCamera holds. The geometry comes first because
// the shared frame takes its width and height from it.
void CameraController::ConfigureCamera() {
  if (!opened_) return;
  ApplyGeometry(settings_.IsStillMode(), Value(settings_.Wysiwyg) == 1);
  CaptureFrame& frame = SharedCaptureFrame();
  frame.format = kUyvy422;
  frame.width = static_cast<uint32_t>(applied_.windowWidth);
  frame.height = static_cast<uint32_t>(applied_.windowHeight);

  if (device_.camera().probesBrightnessScale) {
    // This camera tells by its answer which brightness scale it has.
    Setting& brightness = settings_.Brightness;
    const int32_t previous = brightness.current;
    if (backend_.load()->SetProperty(5, 120) != 0) {
      SetRange(brightness, 18, 0, 15, 8);
    } else {
      SetRange(brightness, 9, 0, 1, 4);
    }
    // The earlier index survives if it lies below the new count and is not the new default. With a
    // count of 9, an earlier 12 falls back to -1; an earlier -1 stays -1 either way.
    const bool keep = previous != brightness.defaultIndex && previous < brightness.count;
    brightness.current = keep ? previous : -1;
  }
  // NightMode and Effect share property 10, so their order matters: if both were chosen, the value
  // of Effect is sent last. Sensor and exposure are missing because they travel with Init and
  // Begin.
  for (Setting* property : {&settings_.Brightness, &settings_.Contrast, &settings_.Saturation, &settings_.Hue,
                            &settings_.Sharpness, &settings_.Flicker, &settings_.Ambience, &settings_.NightMode,
                            &settings_.Effect, &settings_.Gamma}) {
    if (property->current != -1) backend_.load()->SetProperty(PropertyId(*property), Value(*property));
  }
}

BeginParams CameraController::MakeBeginParams() const {
  const CaptureGeometry& g = applied_;
  // The right and bottom edges are inclusive: a window at 80 that is 320 wide ends at 399.
  // applied_ is read without geometryMutex_ here, since StartCapture holds the controller lock and
  // so does ApplyGeometry, which changes it.
  const int32_t right = g.windowLeft + g.windowWidth - 1;
  const int32_t bottom = g.windowTop + g.windowHeight - 1;
  BeginParams params{};
  params.exposureMode = appliedExposure_;
  params.sensorWidth = g.sensorWidth;
  params.sensorHeight = g.sensorHeight;
  params.windowLeft = g.windowLeft;
  params.windowTop = g.windowTop;
  params.windowRight = right;
  params.windowBottom = bottom;
  params.constant128 = 128;
  params.constant240 = 240;
  params.constant320 = 320;
  params.frameCallback = frameCallback_;
  params.exposureModeAgain = appliedExposure_;
  params.windowLeftAgain = g.windowLeft;
  params.windowTopAgain = g.windowTop;
  params.windowRightAgain = right;
  params.windowBottomAgain = bottom;
  return params;
}

// Turns a request into an armed snapshot. The event is reset before the flag is set, so a signal
// given in answer to the flag cannot be wiped out.
void CameraController::ArmSnapshot() {
  snapshotEvent.Reset();
  snapshotRequested = false;
  snapshotArmed = true;
}

int32_t CameraController::StartCapture() {
  Guard guard = Lock();
  if (running_) return 1;
  if (!opened_ || backend_ == nullptr) return 0;
  CaptureFrame& frame = SharedCaptureFrame();
  frame.format = kUyvy422;
  frame.width = static_cast<uint32_t>(applied_.windowWidth);
  frame.height = static_cast<uint32_t>(applied_.windowHeight);
  BeginParams params = MakeBeginParams();
  // A waiting snapshot is armed and the flash switched on before Begin, so that both are in place
  // for the first frame of the run.
  if (snapshotRequested) {
    ArmSnapshot();
    if (clearScreen_) clearScreen_();
    SetFlash(true);
  }
  if (beforeStart_) beforeStart_(*backend_.load());
  const int32_t result = backend_.load()->Begin(&params);
  // After a failed Begin the camera stays open but not running, so a later call can try again.
  if (result != 0) running_ = true;
  return result;
}

void CameraController::StopRunning() {
  Guard guard = Lock();
  // The exchange lets one call through per run, so End is not sent twice and stopping an idle
  // camera does nothing.
  if (running_.exchange(false)) backend_.load()->End();
}

void CameraController::RestartCapture() {
  Guard guard = Lock();
  if (!running_) return;
  StopRunning();
  StartCapture();
}

void CameraController::SwitchSource(const CaptureBackend* backend) {
  Guard guard = Lock();
  // Closing comes before the swap because End and Deinit must reach the backend that received
  // Begin and Init. The new source stays closed until OpenCamera is called.
  CloseCamera();
  backend_ = backend;
}

int32_t CameraController::CloseCamera() {
  Guard guard = Lock();
  StopRunning();
  if (opened_.exchange(false)) return backend_.load()->Deinit();
  return 0;
}

// Returns 0 if the camera is closed and 1 otherwise, whatever the backend answered. A new Flicker
// value during capture is sent between End and Begin; Saturation is sent without a stop. With
// capture idle, both are simply sent.
int32_t CameraController::ApplyProperty(Setting& property) {
  Guard guard = Lock();
  if (!opened_) return 0;
  const bool nightMode = &property == &settings_.NightMode;
  bool restart = nightMode || &property == &settings_.Flicker || &property == &settings_.Ambience;
  // "Normal" is the one effect that night mode shares property 10 with: choosing it
  // sends the night-mode value, and only a fresh start of the camera takes it.
  if (nightMode) effectItems_[0].value = Value(settings_.NightMode);
  bool reopen = &property == &settings_.Effect && EffectiveIndex(property) == 0;
  if (!running_) {
    restart = false;
    reopen = false;
  }
  if (restart || reopen) StopRunning();
  if (reopen) {
    if (opened_.exchange(false)) backend_.load()->Deinit();
    // Opening again also resends the other chosen properties through ConfigureCamera. It can fail,
    // which is why opened_ is tested once more below.
    OpenCamera();
  }
  if (opened_) backend_.load()->SetProperty(PropertyId(property), Value(property));
  if (restart || reopen) StartCapture();
  return 1;
}

int32_t CameraController::ApplyExposure() {
  Guard guard = Lock();
  const int32_t exposure = Value(settings_.PreviewExposure);
  if (exposure == appliedExposure_) return 0;
  // With capture idle, storing the value is enough: the next Begin takes it from here.
  appliedExposure_ = exposure;
  if (running_) {
    StopRunning();
    StartCapture();
  }
  return 1;
}

std::optional<Rect> CameraController::recordedArea() const {
  if (!screenRecording_ || captureWindow_.width == 0) return std::nullopt;
  return captureWindow_;
}

// Returns 1 if a new geometry, exposure or flash run was applied, and 0 if the current one stays.
int32_t CameraController::ApplyGeometry(bool photoMode, bool wysiwyg) {
  Guard guard = Lock();
  GeometryRequest request{};
  request.sizeEntry = Value(photoMode ? settings_.PhotoSize : settings_.VideoSize);
  request.aspect = Value(photoMode ? settings_.PhotoAspect : settings_.VideoAspect);
  request.limit = photoMode ? Size2{device_.largestPhoto.width, device_.largestPhoto.height}
                            : Size2{device_.largestVideo.width, device_.largestVideo.height};
  request.largestVideo = {device_.largestVideo.width, device_.largestVideo.height};
  request.previewLimit = previewLimit_;
  Setting& zoom = photoMode ? settings_.PhotoZoom : settings_.VideoZoom;
  request.lacksSmallestSize = device_.camera().lacksSmallestSize;
  request.zoomStep = EffectiveIndex(zoom);
  request.zoomStepCount = zoom.count;
  request.photoMode = photoMode;
  request.wysiwyg = wysiwyg;
  request.snapshotRequested = snapshotRequested;
  request.recordedArea = recordedArea();
  const auto computed = ComputeGeometry(resolutions_, request);
  if (!computed) return 0;  // no sensor size fits: keep capturing as before
  // The zoom that could be reached replaces the chosen one, so the next calculation starts from
  // it.
  if (computed->pulledBackZoom) zoom.current = *computed->pulledBackZoom;
  {
    std::lock_guard lock(geometryMutex_);
    // Stored even if no restart follows, because FormatStatusLabels takes the output size and zoom
    // from here.
    shown_ = computed->shown;
  }
  const CaptureGeometry& next = computed->applied;
  const bool unchanged = next.sensorWidth == applied_.sensorWidth && next.sensorHeight == applied_.sensorHeight &&
                         next.windowLeft == applied_.windowLeft && next.windowTop == applied_.windowTop &&
                         next.windowWidth == applied_.windowWidth && next.windowHeight == applied_.windowHeight;
  // With Wysiwyg on, the preview already uses the snapshot exposure, so taking a snapshot needs no
  // restart for the exposure's sake.
  const int32_t exposure =
      Value((snapshotRequested || wysiwyg) ? settings_.SnapshotExposure : settings_.PreviewExposure);
  // The flash forces a restart even if nothing else changed, since StartCapture is what switches
  // it on.
  const bool flashNeeded = snapshotRequested && Value(settings_.Flashlight) == 1;
  if (!flashNeeded && exposure == appliedExposure_ && unchanged) {
    // The running capture already fits, so arming is enough. With capture idle the request stays
    // set, and StartCapture arms it later.
    if (running_ && snapshotRequested) ArmSnapshot();
    return 0;
  }
  appliedExposure_ = exposure;
  if (running_) {
    StopRunning();
    // The geometry changes between End and Begin, so it does not change in the middle of a run.
    SetApplied(next);
    StartCapture();
    return 1;
  }
  SetApplied(next);
  return 1;
}

void CameraController::SetApplied(const CaptureGeometry& geometry) {
  std::lock_guard lock(geometryMutex_);
  applied_ = geometry;
}

CaptureGeometry CameraController::applied() const {
  std::lock_guard lock(geometryMutex_);
  return applied_;
}

std::optional<Rect> CameraController::CaptureWindowCrop() const {
  std::lock_guard lock(geometryMutex_);
  const CaptureGeometry& g = applied_;
  // No crop is reported if it has the size of the window. A 320x240 crop in a 640x480 window is
  // returned with its position.
  if (g.cropWidth == g.windowWidth && g.cropHeight == g.windowHeight) return std::nullopt;
  return Rect{g.cropLeft, g.cropTop, g.cropWidth, g.cropHeight};
}

// Drawing stays blocked for as long as the caller keeps the returned lock; without a mutex the
// lock is empty. Callers already hold the controller lock, so code that holds this mutex must not
// wait for that one, or both would block.
std::unique_lock<std::mutex> CameraController::HoldMenuDrawing() {
  return menuDrawingLock_ != nullptr ? std::unique_lock<std::mutex>(*menuDrawingLock_) : std::unique_lock<std::mutex>();
}

void CameraController::RefreshGeometry() {
  Guard guard = Lock();
  const int32_t mode = EffectiveIndex(settings_.CaptureMode);
  ApplyGeometry(mode == kModePhoto || mode == kModeInterval, Value(settings_.Wysiwyg) == 1);
  // Comes after ApplyGeometry because the labels are made from the geometry it has just stored.
  FormatStatusLabels();
}

void CameraController::ResumePreview() {
  Guard guard = Lock();
  RefreshGeometry();
  // Returns at once if capture is running, including when RefreshGeometry has just restarted it.
  StartCapture();
}

int32_t CameraController::SetFlash(bool on) {
  Guard guard = Lock();
  // FlashLight is optional in a backend, so a null pointer counts as having no light.
  if (Value(settings_.Flashlight) == 0 || backend_ == nullptr || backend_.load()->FlashLight == nullptr) return 0;
  return backend_.load()->FlashLight(on ? kFlashOn : kFlashWhileArmed);
}

void CameraController::FormatStatusLabels() {
  Guard guard = Lock();
  std::lock_guard lock(geometryMutex_);
  const CaptureGeometry& g = shown_;
  // An odd difference means a quarter turn, which swaps the sides: 640x480 is shown as 480x640.
  // The lowest bit also works for negative differences such as -3.
  const bool turned = ((Value(settings_.Orientation) - Value(settings_.Rotation)) & 1) != 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ux%u", static_cast<unsigned>(turned ? g.outputHeight : g.outputWidth),
                static_cast<unsigned>(turned ? g.outputWidth : g.outputHeight));
  labels_.size = text;
  // A crop exactly twice the output in both directions, such as 640x480 for 320x240, is marked
  // with an "h" after the percent sign.
  const bool binned = g.cropWidth == 2 * g.outputWidth && g.cropHeight == 2 * g.outputHeight;
  std::snprintf(text, sizeof text, binned ? "%u%%h" : "%u%%",
                static_cast<unsigned>((static_cast<int64_t>(g.zoomFactor) * 100) >> 16));
  labels_.zoom = text;
}

void CameraController::UpdateSizeLabelsFor(bool photo) {
  Guard guard = Lock();
  const std::unique_lock<std::mutex> drawing = HoldMenuDrawing();
  if (photo) {
    UpdateSizeLabels(photoSizes_, settings_.PhotoSize, resolutions_, Value(settings_.PhotoAspect));
  } else {
    UpdateSizeLabels(videoSizes_, settings_.VideoSize, resolutions_, Value(settings_.VideoAspect));
  }
}

bool CameraController::IsStreamableSize(Size2 size) const {
  // The namespace is needed because the member of the same name hides the free function.
  return vizora::IsStreamableSize(resolutions_, size, {device_.largestVideo.width, device_.largestVideo.height},
                                  device_.camera().lacksSmallestSize);
}

CaptureGeometry CameraController::shown() const {
  std::lock_guard lock(geometryMutex_);
  return shown_;
}

// The copy is taken under the mutex that FormatStatusLabels holds while writing, so the size and
// zoom texts belong together.
StatusLabels CameraController::labels() const {
  std::lock_guard lock(geometryMutex_);
  return labels_;
}


}  // namespace vizora

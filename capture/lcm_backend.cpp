/*
 * Drives a camera through control requests to a stream device and passes its frames to a callback.
 * Init opens the device and launches the capture thread, Begin sends the driver its record and
 * then starts the thread, and End and Deinit stop the thread before they tell the driver. On the
 * thread, ProduceFrame takes a frame, blackens the stripe, calls back and returns the frame. Both
 * sides reach the device through a counted reference copied under the mutex. Free functions at the
 * end tie the operation table to one static object.
 */
#include "capture/lcm_backend.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "image/frame.h"
#include "platform/lcm_protocol.h"
#include "platform/tick.h"

namespace vizora {

namespace lcm = platform::lcm;

// The record crosses into the driver as it stands.
static_assert(sizeof(BeginParams) == lcm::kBeginRecordBytes);
// Equal size alone would not catch a callback that moved within the record.
static_assert(offsetof(BeginParams, frameCallback) == lcm::kBeginCallbackOffset);

namespace {

constexpr uint32_t kFailedTakePauseMs = 10;
// The dark stripe: a 320 x 240 sensor read whole, its rows 640 bytes apart, the last
// four pixels (bytes 632-639) of each row.
constexpr int32_t kStripedSensorWidth = 320;
constexpr int32_t kStripedSensorHeight = 240;
constexpr size_t kStripedRowBytes = 640;
constexpr size_t kStripeOffset = 632;
constexpr uint8_t kBlackPair[4] = {128, 0, 128, 0};  // Cb 128, Y 0, Cr 128, Y 0

// A row is painted only when it lies whole within frameBytes. With 1500 bytes and 240 rows, rows 0
// and 1 are painted (they end at 1280) and row 2, which would end at 1920, stops the loop. Zero
// rows leave the frame untouched.
void PaintStripeBlack(uint8_t* frame, uint32_t rows, uint32_t frameBytes) {
  for (size_t row = 0; row < rows && (row + 1) * kStripedRowBytes <= frameBytes; ++row) {
    uint8_t* stripe = frame + row * kStripedRowBytes + kStripeOffset;
    std::memcpy(stripe, kBlackPair, 4);
    std::memcpy(stripe + 4, kBlackPair, 4);
  }
}

}  // namespace

// The lock covers only the copying of the pointer; the copy keeps the device object alive after
// device_ is reset.
std::shared_ptr<platform::StreamDevice> LcmBackend::Device() const {
  std::lock_guard lock(mutex_);
  return device_;
}

// A missing device and a refused request both give 0. The mutex is not held during Control, so a
// request that blocks does not keep other threads from device_.
int32_t LcmBackend::Send(uint32_t code, void* input, size_t inputLength, void* output, size_t outputLength) const {
  const std::shared_ptr<platform::StreamDevice> device = Device();
  if (device == nullptr) return 0;
  return device->Control(code, input, inputLength, output, outputLength) ? 1 : 0;
}

int32_t LcmBackend::Init(int32_t* sensor) {
  if (Device() != nullptr) return 0;
  int32_t ignored = 1;
  int32_t* io = sensor != nullptr ? sensor : &ignored;
  // A failure to prepare the display shows in the device refusing to open.
  platform::SendKernelControl(lcm::kPrepareDisplayForCamera);
  std::shared_ptr<platform::StreamDevice> device =
      platform::OpenStreamDevice(lcm::kDeviceName, {.read = true, .write = false, .shared = false});
  // Without a device no thread is launched. device_ is still empty here, and a ProduceFrame that
  // ran this early would only sleep.
  bool ready = device != nullptr && control_.Launch([this] { ProduceFrame(); }, [this] { GiveFrameBack(); });
  if (ready) {
    std::lock_guard lock(mutex_);
    device_ = device;
  }
  // Send finds the device through device_, so this request can only follow the store above.
  if (ready && Send(lcm::kInit, nullptr, 0, io, sizeof *io) == 0) {
    std::fprintf(stderr, "vizora: %s the camera did not start\n", lcm::kDeviceName);
    ready = false;
  }
  // Failures at any stage end here; device is null when the open itself failed.
  if (!ready) {
    *io = 1;
    control_.Quit();
    {
      std::lock_guard lock(mutex_);
      device_.reset();
    }
    if (device != nullptr) device->Close();
    return 0;
  }
  return 1;
}

int32_t LcmBackend::Begin(BeginParams* params) {
  if (Device() == nullptr || params == nullptr) return 0;
  // StartCapture has just described the frame: the window, in the camera's format.
  const CaptureFrame& frame = SharedCaptureFrame();
  const auto frameBytes = static_cast<uint32_t>(FrameByteSize(frame.width, frame.height, frame.format));
  // The window edges are inclusive: 0 to 319 differ by 319 and span 320 pixels. The subtraction is
  // done in 64 bits so that extreme edges cannot overflow.
  const bool striped = params->sensorWidth == kStripedSensorWidth && params->sensorHeight == kStripedSensorHeight &&
                       int64_t{params->windowRight} - params->windowLeft == kStripedSensorWidth - 1;
  edgeRows_ = striped ? static_cast<uint32_t>(params->windowBottom - params->windowTop + 1) : 0;
  // The callback reaches the thread only after the driver has accepted the record.
  if (Send(lcm::kBegin, params, sizeof *params, nullptr, 0) == 0) return 0;
  control_.Start(params->frameCallback, frameBytes);
  return 1;
}

int32_t LcmBackend::End() {
  if (Device() == nullptr) return 0;
  control_.Pause();
  return Send(lcm::kEnd, nullptr, 0, nullptr, 0);
}

int32_t LcmBackend::Deinit() {
  std::shared_ptr<platform::StreamDevice> device = Device();
  if (device == nullptr) return 0;
  // The thread quits first, and kDeinit goes out while device_ is still set because Send needs it.
  // The local reference then serves for Close, which happens even when the driver refused kDeinit.
  control_.Quit();
  const int32_t result = Send(lcm::kDeinit, nullptr, 0, nullptr, 0);
  {
    std::lock_guard lock(mutex_);
    device_.reset();
  }
  device->Close();
  platform::SendKernelControl(lcm::kReturnDisplayFromCamera);
  return result;
}

int32_t LcmBackend::SetProperty(int32_t id, int32_t value) {
  int32_t pair[2] = {id, value};
  return Send(lcm::kSetProperty, pair, sizeof pair, nullptr, 0);
}

// The answer lands in a local, so value may be null. After a failure *value is still written, with
// 0 unless the driver stored something.
int32_t LcmBackend::GetProperty(int32_t id, int32_t* value) {
  int32_t result = 0;
  const int32_t succeeded = Send(lcm::kGetProperty, &id, sizeof id, &result, sizeof result);
  if (value != nullptr) *value = result;
  return succeeded;
}

int32_t LcmBackend::ReadRegister(int32_t reg, uint16_t* value) {
  int32_t request[2] = {lcm::kRegisterRead, reg};
  uint16_t result = 0;
  const int32_t succeeded = Send(lcm::kRegister, request, sizeof request, &result, sizeof result);
  if (value != nullptr) *value = result;
  return succeeded;
}

// Unlike the read request, register and value take one byte each, after the four-byte operation
// code. Only their low eight bits are sent: 0x1FF goes out as 0xFF.
int32_t LcmBackend::WriteRegister(int32_t reg, int32_t value) {
  uint8_t request[lcm::kRegisterRequestBytes] = {};
  std::memcpy(request, &lcm::kRegisterWrite, 4);
  request[4] = static_cast<uint8_t>(reg);
  request[5] = static_cast<uint8_t>(value);
  return Send(lcm::kRegister, request, sizeof request, nullptr, 0);
}

int32_t LcmBackend::FlashLight(int32_t mode) { return Send(lcm::kFlashLight, &mode, sizeof mode, nullptr, 0); }

void LcmBackend::GiveFrameBack() { Send(lcm::kGiveFrameBack, nullptr, 0, nullptr, 0); }

void LcmBackend::ProduceFrame() {
  const std::shared_ptr<platform::StreamDevice> device = Device();
  const FrameCallback callback = control_.callback();
  // Without a callback no frame is taken: nobody would give it back.
  if (device == nullptr || callback == nullptr) {
    platform::SleepMs(kFailedTakePauseMs);
    return;
  }
  const uint32_t frameBytes = control_.frameByteSize();
  // The driver writes the frame's address, a full pointer, and is told the frame's size.
  uint8_t* frame = nullptr;
  if (!device->Control(lcm::kTakeFrame, nullptr, 0, &frame, frameBytes) || frame == nullptr) {
    // A run of failures is reported once; the next good frame rearms the message.
    if (!takeFailing_) std::fprintf(stderr, "vizora: %s no frame from the camera\n", lcm::kDeviceName);
    takeFailing_ = true;
    platform::SleepMs(kFailedTakePauseMs);
    return;
  }
  takeFailing_ = false;
  // End or Deinit came while the frame was on its way: they promise no callback after
  // they return, so the frame only goes back.
  if (!control_.stopRequested()) {
    PaintStripeBlack(frame, edgeRows_, frameBytes);
    int32_t unused = 0;
    callback(frame, frameBytes, &unused);
  }
  // This uses the reference taken at the top, not Send, because Deinit may have emptied device_ in
  // the meantime.
  device->Control(lcm::kGiveFrameBack, nullptr, 0, nullptr, 0);
}

namespace {

LcmBackend& TheCamera() {
  static LcmBackend camera;
  return camera;
}

int32_t Init(int32_t* sensor) { return TheCamera().Init(sensor); }
int32_t Begin(BeginParams* params) { return TheCamera().Begin(params); }
int32_t End() { return TheCamera().End(); }
int32_t Deinit() { return TheCamera().Deinit(); }
int32_t SetProperty(int32_t id, int32_t value) { return TheCamera().SetProperty(id, value); }
int32_t GetProperty(int32_t id, int32_t* value) { return TheCamera().GetProperty(id, value); }
int32_t ReadRegister(int32_t reg, uint16_t* value) { return TheCamera().ReadRegister(reg, value); }
int32_t WriteRegister(int32_t reg, int32_t value) { return TheCamera().WriteRegister(reg, value); }
int32_t FlashLight(int32_t mode) { return TheCamera().FlashLight(mode); }

}  // namespace

// The entries are matched by position. Init aside, several share a signature, so swapping End and
// Deinit would still compile.
const CaptureBackend& LcmBackendTable() {
  static const CaptureBackend table{Init,        Begin,        End,           Deinit,    SetProperty,
                                    GetProperty, ReadRegister, WriteRegister, FlashLight};
  return table;
}

}  // namespace vizora

#include "capture/dsc_backend.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/dsc_protocol.h"
#include "platform/tick.h"

namespace vizora {

namespace {

// One frame of the largest window the camera gives, 1280 x 960.
constexpr size_t kFrameBufferBytes = 1280 * 960 * 2;
constexpr uint32_t kFailedReadPauseMs = 30;
// While Begin has given no callback the thread looks again this often.
constexpr uint32_t kIdlePollMs = 10;
// Sides beyond this come from a broken window; cutting them keeps the sizes in range.
constexpr int64_t kLongestSide = 8192;

// Offsets into the command buffer.
constexpr size_t kCommandName = 0;
constexpr size_t kCommandArgument = 1;
constexpr size_t kSizeCode = 2;
constexpr size_t kWindowByte3 = 3;
constexpr size_t kWindowHeightLow = 4;
constexpr size_t kWindowWidthLow = 5;

uint32_t Side(int32_t first, int32_t last) {
  return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{last} - first + 1, 0, kLongestSide));
}

}  // namespace

struct DscBackend::FrameBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
};

std::shared_ptr<platform::StreamDevice> DscBackend::Device() const {
  std::lock_guard lock(mutex_);
  return device_;
}

int32_t DscBackend::Init(int32_t* /*sensor*/) {
  if (Device() != nullptr) return 1;
  std::shared_ptr<platform::StreamDevice> device =
      platform::OpenStreamDevice(platform::dsc::kDeviceName, {.read = true, .write = true, .shared = true});
  if (device == nullptr) return 0;
  {
    std::lock_guard lock(mutex_);
    if (buffer_ == nullptr) {
      auto buffer = std::make_shared<FrameBuffer>();
      buffer->bytes.reset(new (std::nothrow) uint8_t[kFrameBufferBytes]);
      buffer->capacity = kFrameBufferBytes;
      if (buffer->bytes != nullptr) {
        buffer_ = std::move(buffer);
      } else {
        std::fprintf(stderr, "vizora: cannot allocate the %zu-byte camera frame buffer\n", kFrameBufferBytes);
      }
    }
    if (buffer_ == nullptr) {
      device->Close();
      return 0;
    }
  }
  if (!control_.Launch([this] { ProduceFrame(); })) {
    device->Close();
    return 0;
  }
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
  return 1;
}

void DscBackend::SendCommand(const uint8_t* first, size_t length) {
  if (const std::shared_ptr<platform::StreamDevice> device = Device()) {
    device->Control(platform::dsc::kSetProperty, const_cast<uint8_t*>(first), length, nullptr, 0);
  }
}

int32_t DscBackend::Begin(BeginParams* params) {
  const std::shared_ptr<platform::StreamDevice> device = Device();
  if (device == nullptr || params == nullptr) return 0;
  if (started_) return 1;
  const uint32_t width = Side(params->windowLeft, params->windowRight);
  const uint32_t height = Side(params->windowTop, params->windowBottom);
  // A window larger than the buffer is cut to it: frames never run past the buffer.
  const auto frameBytes = static_cast<uint32_t>(std::min<size_t>(size_t{width} * height * 2, kFrameBufferBytes));

  namespace dsc = platform::dsc;
  uint8_t* c = command_.data();
  const auto shortCommand = [&](uint8_t name, uint8_t argument) {
    c[kCommandName] = name;
    c[kCommandArgument] = argument;
    SendCommand(c, dsc::kShortCommandBytes);
  };
  const auto windowCommand = [&](uint8_t name, uint8_t argument) {
    c[kCommandName] = name;
    c[kCommandArgument] = argument;
    c[kSizeCode] = dsc::SizeCodeOfWidth(params->sensorWidth);
    c[kWindowByte3] = dsc::kWindowByte3;
    c[kWindowHeightLow] = static_cast<uint8_t>(height);
    c[kWindowWidthLow] = static_cast<uint8_t>(width);
    SendCommand(c, dsc::kLongCommandBytes);
  };
  // The results are not looked at: a camera that is open delivers what it can.
  shortCommand(dsc::kStreamMode, dsc::kStreamModeArgument);
  shortCommand(dsc::kStreamReset, dsc::kStreamResetArgument);
  device->Control(dsc::kStopStream, nullptr, 0, nullptr, 0);
  windowCommand(dsc::kWindow, dsc::kWindowArgument);
  shortCommand(dsc::kFrameRate, dsc::kFrameRateArgument);
  device->Control(dsc::kStartStream, nullptr, 0, nullptr, 0);
  windowCommand(dsc::kWindowAgain, dsc::kWindowAgainArgument);

  control_.Start(params->frameCallback, frameBytes);
  started_ = true;
  return 1;
}

int32_t DscBackend::End() {
  control_.Pause();
  if (const std::shared_ptr<platform::StreamDevice> device = Device()) {
    device->Control(platform::dsc::kStopStream, nullptr, 0, nullptr, 0);
  }
  started_ = false;
  return 1;
}

int32_t DscBackend::Deinit() {
  std::shared_ptr<platform::StreamDevice> device = Device();
  if (device == nullptr) return 0;
  // The stream is not stopped here: End always comes first.
  control_.Quit();
  device->Close();
  {
    std::lock_guard lock(mutex_);
    device_.reset();
    buffer_.reset();
  }
  // The thread is gone: after a new Init nothing runs until Begin.
  started_ = false;
  return 1;
}

int32_t DscBackend::SetProperty(int32_t id, int32_t value) {
  const std::shared_ptr<platform::StreamDevice> device = Device();
  if (device == nullptr) return 0;
  int32_t pair[2] = {id, value};
  return device->Control(platform::dsc::kSetProperty, pair, sizeof pair, nullptr, 0) ? 1 : 0;
}

int32_t DscBackend::GetProperty(int32_t id, int32_t* value) {
  // The driver answers in the second word of the request.
  int32_t pair[2] = {id, 0};
  if (const std::shared_ptr<platform::StreamDevice> device = Device()) {
    device->Control(platform::dsc::kGetProperty, pair, sizeof pair, nullptr, 0);
  }
  if (value != nullptr) *value = pair[1];
  return 1;
}

void DscBackend::ProduceFrame() {
  std::shared_ptr<FrameBuffer> buffer;
  std::shared_ptr<platform::StreamDevice> device;
  {
    std::lock_guard lock(mutex_);
    buffer = buffer_;
    device = device_;
  }
  const FrameCallback callback = control_.callback();
  if (buffer == nullptr || device == nullptr || callback == nullptr) {
    platform::SleepMs(kIdlePollMs);
    return;
  }
  const uint32_t frameBytes = control_.frameByteSize();
  if (device->Control(platform::dsc::kReadFrame, buffer->bytes.get(), frameBytes, nullptr, 0)) {
    readFailing_ = false;
  } else {
    if (!readFailing_) std::fprintf(stderr, "vizora: %s a frame read failed\n", platform::dsc::kDeviceName);
    readFailing_ = true;
    platform::SleepMs(kFailedReadPauseMs);
  }
  // End or Deinit came while the frame was read: they have returned, or are about to,
  // and promise no callback after that.
  if (control_.stopRequested()) return;
  int32_t unused = 0;
  callback(buffer->bytes.get(), frameBytes, &unused);
}

namespace {

DscBackend& TheCamera() {
  static DscBackend camera;
  return camera;
}

int32_t Init(int32_t* sensor) { return TheCamera().Init(sensor); }
int32_t Begin(BeginParams* params) { return TheCamera().Begin(params); }
int32_t End() { return TheCamera().End(); }
int32_t Deinit() { return TheCamera().Deinit(); }
int32_t SetProperty(int32_t id, int32_t value) { return TheCamera().SetProperty(id, value); }
int32_t GetProperty(int32_t id, int32_t* value) { return TheCamera().GetProperty(id, value); }
int32_t ReadRegister(int32_t, uint16_t*) { return 1; }
int32_t WriteRegister(int32_t, int32_t) { return 1; }
int32_t FlashLight(int32_t) { return 1; }

}  // namespace

const CaptureBackend& DscBackendTable() {
  static const CaptureBackend table{Init,        Begin,        End,           Deinit,    SetProperty,
                                    GetProperty, ReadRegister, WriteRegister, FlashLight};
  return table;
}

}  // namespace vizora

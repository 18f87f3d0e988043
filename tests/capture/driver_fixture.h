#pragma once
// What the camera-driver tests share: a simulated driver registered under its device
// name for the length of a test, the requests it recorded, and a frame callback that
// notes when each frame came.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_backend.h"
#include "image/frame.h"
#include "platform/simulated_camera_driver.h"
#include "platform/stream_device.h"
#include "platform/tick.h"

namespace vizora::testing {

// The control requests of a log, in order (opens, closes and kernel controls left out).
inline std::vector<platform::DriverRequest> ControlRequests(const std::vector<platform::DriverRequest>& log) {
  std::vector<platform::DriverRequest> requests;
  for (const platform::DriverRequest& request : log) {
    if (request.kind == platform::DriverRequest::Kind::kControl) requests.push_back(request);
  }
  return requests;
}

// A window of `width` x `height` at the sensor's top-left corner.
inline BeginParams WindowParams(int32_t sensorWidth, int32_t sensorHeight, int32_t width, int32_t height,
                                FrameCallback callback) {
  BeginParams params{};
  params.exposureMode = 2;
  params.sensorWidth = sensorWidth;
  params.sensorHeight = sensorHeight;
  params.windowRight = width - 1;
  params.windowBottom = height - 1;
  params.constant128 = 128;
  params.constant240 = 240;
  params.constant320 = 320;
  params.frameCallback = callback;
  params.exposureModeAgain = 2;
  params.windowRightAgain = width - 1;
  params.windowBottomAgain = height - 1;
  return params;
}

// The frame callback of the driver tests: counts frames, notes the tick of each and
// keeps a copy of the last.
class FrameLog {
 public:
  static FrameLog& Instance() {
    static FrameLog log;
    return log;
  }
  static int32_t Callback(uint8_t* data, uint32_t byteCount, int32_t* unused) {
    FrameLog& self = Instance();
    if (auto during = self.during.load()) during(data, byteCount);
    std::lock_guard lock(self.mutex_);
    self.ticks_.push_back(platform::TickCount());
    self.last_.assign(data, data + byteCount);
    self.lastData_ = data;
    self.unused_ = unused != nullptr ? *unused : -1;
    return 1;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    ticks_.clear();
    last_.clear();
    lastData_ = nullptr;
    during = nullptr;
  }
  size_t frames() {
    std::lock_guard lock(mutex_);
    return ticks_.size();
  }
  std::vector<uint32_t> ticks() {
    std::lock_guard lock(mutex_);
    return ticks_;
  }
  std::vector<uint8_t> last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  const uint8_t* lastData() {
    std::lock_guard lock(mutex_);
    return lastData_;
  }
  int32_t unused() {
    std::lock_guard lock(mutex_);
    return unused_;
  }
  // Waits until `count` frames came; false after `timeoutMs`.
  bool WaitForFrames(size_t count, uint32_t timeoutMs) {
    const uint32_t start = platform::TickCount();
    while (frames() < count) {
      if (platform::TickCount() - start > timeoutMs) return false;
      platform::SleepMs(2);
    }
    return true;
  }

  // Runs inside each callback, on the capture thread.
  std::atomic<void (*)(const uint8_t* data, uint32_t byteCount)> during{nullptr};

 private:
  std::mutex mutex_;
  std::vector<uint32_t> ticks_;
  std::vector<uint8_t> last_;
  const uint8_t* lastData_ = nullptr;
  int32_t unused_ = -1;
};

// Registers `driver` under `name` for the life of the object.
template <typename Driver>
class RegisteredDriver {
 public:
  RegisteredDriver(const std::string& name, std::shared_ptr<Driver> driver) : name_(name), driver_(std::move(driver)) {
    platform::RegisterStreamDriver(name_, driver_);
  }
  ~RegisteredDriver() { platform::UnregisterStreamDriver(name_); }
  Driver& operator*() const { return *driver_; }
  Driver* operator->() const { return driver_.get(); }

 private:
  std::string name_;
  std::shared_ptr<Driver> driver_;
};

}  // namespace vizora::testing

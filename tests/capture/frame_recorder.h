#pragma once
// Keeps what a source delivers through its frame callback: how many frames, and a copy
// of the last one with the shared frame descriptor as it stood during the call.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "image/frame.h"

namespace vizora::testing {

struct RecordedFrame {
  CaptureFrame descriptor{};
  std::vector<uint8_t> bytes;      // byteCount bytes from the delivered data
  bool dataIsDescriptors = false;  // the delivered pointer was the descriptor's data
  int32_t unused = -1;
};

class FrameRecorder {
 public:
  static FrameRecorder& Instance() {
    static FrameRecorder recorder;
    return recorder;
  }

  // The frame callback (a plain function, as the camera table holds them).
  static int32_t Callback(uint8_t* data, uint32_t byteCount, int32_t* unused) {
    FrameRecorder& self = Instance();
    std::lock_guard lock(self.mutex_);
    RecordedFrame& last = self.last_;
    last.descriptor = SharedCaptureFrame();
    last.bytes.assign(data, data + byteCount);
    last.dataIsDescriptors = data == last.descriptor.data;
    last.unused = unused != nullptr ? *unused : -1;
    ++self.frames_;
    self.arrived_.notify_all();
    return 1;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    frames_ = 0;
    last_ = RecordedFrame{};
  }

  int frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

  // True when at least `count` frames arrived within the time.
  bool WaitForFrames(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames_ >= count; });
  }

  RecordedFrame Last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int frames_ = 0;
  RecordedFrame last_;
};

}  // namespace vizora::testing

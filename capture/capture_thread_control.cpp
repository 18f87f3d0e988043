#include "capture/capture_thread_control.h"

#include <cstdio>
#include <system_error>

namespace vizora {

namespace {
constexpr uint32_t kHandshakeTimeoutMs = 1000;
}

bool CaptureThreadControl::Launch(std::function<void()> produceFrame) {
  if (thread_.joinable()) return true;
  callback_ = nullptr;
  run_.Reset();
  paused_.Reset();
  exited_.Reset();
  pause_ = false;
  quit_ = false;
  produceFrame_ = std::move(produceFrame);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "vizora: cannot start the capture thread: %s\n", error.what());
    return false;
  }
  return true;
}

void CaptureThreadControl::Start(FrameCallback callback, uint32_t frameByteSize) {
  callback_ = callback;
  frameByteSize_ = frameByteSize;
  run_.Set();
}

void CaptureThreadControl::Pause() {
  if (!thread_.joinable()) return;
  run_.Reset();
  quit_ = false;
  pause_ = true;
  paused_.Wait(kHandshakeTimeoutMs);
  paused_.Reset();
  pause_ = false;
}

void CaptureThreadControl::Quit() {
  if (!thread_.joinable()) return;
  quit_ = true;
  pause_ = true;
  run_.Set();
  const bool ended = exited_.Wait(kHandshakeTimeoutMs);
  exited_.Reset();
  run_.Reset();
  quit_ = false;
  pause_ = false;
  // A thread stuck in a frame is left to end by itself; it only touches this object,
  // which lives as long as the program.
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void CaptureThreadControl::Run() {
  for (;;) {
    run_.Wait(platform::kWaitForever);
    while (!pause_) produceFrame_();
    paused_.Set();
    if (quit_) break;
  }
  exited_.Set();
}

}  // namespace vizora

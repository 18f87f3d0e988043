#include "capture/capture_thread_control.h"

#include <cstdio>
#include <system_error>

namespace vizora {

namespace {
constexpr uint32_t kHandshakeTimeoutMs = 1000;
}

bool CaptureThreadControl::Launch(std::function<void()> produceFrame, std::function<void()> beforeFrames) {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      if (!quitRequested_) return true;  // running
    }
    // An earlier thread that outlived its Quit ends its frame first.
    thread_.join();
  }
  callback_ = nullptr;
  runRequested_ = false;
  producing_ = false;
  quitRequested_ = false;
  exited_ = false;
  pause_ = false;
  produceFrame_ = std::move(produceFrame);
  beforeFrames_ = std::move(beforeFrames);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "vizora: cannot start the capture thread: %s\n", error.what());
    return false;
  }
  return true;
}

bool CaptureThreadControl::launched() const {
  if (!thread_.joinable()) return false;
  std::lock_guard lock(mutex_);
  return !quitRequested_;
}

void CaptureThreadControl::Start(FrameCallback callback, uint32_t frameByteSize) {
  callback_ = callback;
  frameByteSize_ = frameByteSize;
  {
    std::lock_guard lock(mutex_);
    runRequested_ = true;
    pause_ = false;
  }
  changed_.notify_all();
}

void CaptureThreadControl::Pause() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  runRequested_ = false;
  pause_ = true;
  // A frame still running after the time-out ends with the pause request standing,
  // so no further frame follows it.
  if (changed_.wait_for(lock, std::chrono::milliseconds(kHandshakeTimeoutMs), [this] { return !producing_; })) {
    pause_ = false;
  }
}

void CaptureThreadControl::Quit() {
  if (!thread_.joinable()) return;
  bool ended = false;
  {
    std::unique_lock lock(mutex_);
    quitRequested_ = true;
    runRequested_ = false;
    pause_ = true;
    changed_.notify_all();
    ended = changed_.wait_for(lock, std::chrono::milliseconds(kHandshakeTimeoutMs), [this] { return exited_; });
  }
  // A thread stuck in a frame stays this object's: it ends by itself, and the next
  // Launch or the destructor waits for it, since it still reads this object.
  if (ended) thread_.join();
}

CaptureThreadControl::~CaptureThreadControl() {
  Quit();
  if (thread_.joinable()) thread_.join();
}

void CaptureThreadControl::Run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return runRequested_ || quitRequested_; });
      if (quitRequested_) break;
      producing_ = true;
    }
    if (beforeFrames_) beforeFrames_();
    while (!pause_) produceFrame_();
    {
      std::lock_guard lock(mutex_);
      producing_ = false;
    }
    changed_.notify_all();
  }
  {
    std::lock_guard lock(mutex_);
    exited_ = true;
  }
  changed_.notify_all();
}

}  // namespace vizora

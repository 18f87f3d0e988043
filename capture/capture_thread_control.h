#pragma once
// The capture thread of a camera source that produces its own frames (the drivers and
// the screen source), and the handshake that starts, pauses and ends it.
//
//   Launch ──> waiting ──Start──> producing ──Pause──> waiting ──Quit──> ended
//
// While producing, the thread calls the source's frame producer over and over; it
// checks the pause request between frames, so Pause and Quit wait for the frame in
// progress to end (at most one second, then they give up waiting; the thread is never
// abandoned: whoever launches it next, or the destructor, waits for it).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "image/frame.h"

namespace vizora {

class CaptureThreadControl {
 public:
  CaptureThreadControl() = default;
  CaptureThreadControl(const CaptureThreadControl&) = delete;
  CaptureThreadControl& operator=(const CaptureThreadControl&) = delete;
  // Waits for the thread however long its last frame takes: it reads this object.
  ~CaptureThreadControl();

  // Starts the thread, waiting. False when it could not be started. `beforeFrames`,
  // when given, runs each time the thread wakes to produce, before the first frame.
  bool Launch(std::function<void()> produceFrame, std::function<void()> beforeFrames = {});
  // Stores where frames go and lets the thread produce.
  void Start(FrameCallback callback, uint32_t frameByteSize);
  // Stops producing; the thread waits for the next Start.
  void Pause();
  // Ends the thread; waits at most a second for a frame in progress, after which
  // the thread ends by itself when the frame does.
  void Quit();

  // A thread is running and has not been asked to quit.
  bool launched() const;
  FrameCallback callback() const { return callback_; }
  uint32_t frameByteSize() const { return frameByteSize_; }
  // True once a pause or quit was asked for: the producer ends its frame early.
  bool stopRequested() const { return pause_; }

 private:
  void Run();

  // The handshake is one state under one lock: a Pause that comes right after Start,
  // before the thread has woken, must not wait for a thread that never produced.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool runRequested_ = false;
  bool producing_ = false;
  bool quitRequested_ = false;
  bool exited_ = false;
  std::atomic<bool> pause_{false};  // polled between and inside frames
  std::atomic<FrameCallback> callback_{nullptr};
  std::atomic<uint32_t> frameByteSize_{0};
  std::function<void()> produceFrame_;
  std::function<void()> beforeFrames_;
  std::thread thread_;
};

}  // namespace vizora

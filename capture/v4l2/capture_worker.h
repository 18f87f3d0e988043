#pragma once
// The module's capture thread: it alone streams from the camera, from Begin to End,
// and hands every frame to the program's callback.
//
//   idle ──Begin──> streaming ──End──> idle ──Quit──> ended
//     └───────────── camera gone (unplugged) ─────────> gone (Begin fails)
//
// Begin, End and Quit are commands the thread carries out between frames; the caller
// waits for the result. The frame being delivered finishes first: a caller waits for
// it up to a second and then gives up waiting (the frame still finishes, and nothing
// follows it). The program may also call Begin and End from inside its callback, on
// this thread; they are carried out as soon as the callback has returned, because the
// frame it holds must stay valid until then.
//
// Frames travel without allocation: a buffer is dequeued, turned into the window by
// the converter (or lent as it is), delivered, and queued again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "capture/v4l2/format_choice.h"
#include "image/frame.h"

namespace vizora::v4l2 {

class DeviceNode;

struct StreamRequest {
  FormatChoice format;
  PixelRect source;  // the window, in the camera frame
  uint32_t windowWidth = 0;
  uint32_t windowHeight = 0;
  bool reversedOrder = false;
  FrameCallback callback = nullptr;
};

enum class BeginResult {
  kStarted,
  kBusy,    // another program streams from the camera
  kFailed,  // the camera refused (the cause is reported)
  kGone,    // the camera no longer answers
};

// What the thread tells its owner, on the thread itself.
struct WorkerEvents {
  std::function<void()> cameraGone;  // once, when the camera stopped answering
  std::function<void()> frameDone;   // after each frame the callback was given
  // Capture ended without an End: a device error while streaming, or a Begin from
  // inside the callback that failed (nobody waited for its result).
  std::function<void(BeginResult)> captureStopped;
};

// True on a capture thread of the module (inside the program's frame callback).
bool OnCaptureThread();

class CaptureWorker {
 public:
  CaptureWorker(std::shared_ptr<const DeviceNode> node, WorkerEvents events);
  ~CaptureWorker();
  CaptureWorker(const CaptureWorker&) = delete;
  CaptureWorker& operator=(const CaptureWorker&) = delete;

  // Starts the thread; false when it could not be started.
  bool Launch();
  BeginResult Begin(const StreamRequest& request);
  void End();
  // Stops streaming, gives the buffers back and ends the thread.
  void Quit();

  bool OnWorkerThread() const;
  uint32_t delivered() const;
  uint32_t skipped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace vizora::v4l2

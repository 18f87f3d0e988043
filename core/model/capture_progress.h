#pragma once
// The counters of a running recording, series or stream that the overlay shows. The
// writers update them on their threads; the overlay reads them once per frame.

#include <atomic>
#include <cstdint>

namespace vizora {

struct VideoProgress {
  std::atomic<uint32_t> framesWritten{0};    // frames in the stream, repeats that keep the rate included
  std::atomic<uint32_t> framesCaptured{0};   // frames taken from the camera since the start
  std::atomic<uint32_t> frameIntervalMs{0};
  std::atomic<bool> soundOn{false};
  std::atomic<uint32_t> startTick{0};        // tick count when the recording started
};

struct IntervalProgress {
  std::atomic<int32_t> shotsTaken{0};          // shots written in this series
  std::atomic<int32_t> framesToAccumulate{0};  // still to go into the current shot, or all of the next
};

struct WebcamProgress {
  std::atomic<bool> connected{false};
  std::atomic<int32_t> attempts{0};
  std::atomic<uint32_t> bytesSent{0};        // of the current connection
  std::atomic<uint32_t> sendingTimeMs{0};
};

struct CaptureProgress {
  VideoProgress video;
  IntervalProgress interval;
  WebcamProgress webcam;
};

}  // namespace vizora

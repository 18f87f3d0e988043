#pragma once
// Frames per second and kb/s over the last whole second, for the window title. "kb/s"
// is bytes per millisecond, the unit the device's own overlay shows.

#include <cstdint>

namespace vizora::receiver {

struct Rates {
  uint32_t framesPerSecond = 0;
  uint32_t kbPerSecond = 0;
};

class RateMeter {
 public:
  // Called with the running totals; a new reading is ready once a second has passed.
  // True when `rates` changed.
  bool Update(uint32_t nowMs, uint64_t frames, uint64_t bytes, Rates& rates);

 private:
  bool started_ = false;
  uint32_t startMs_ = 0;
  uint64_t startFrames_ = 0;
  uint64_t startBytes_ = 0;
};

}  // namespace vizora::receiver

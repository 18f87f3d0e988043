/*
 * Measures rates between two readings of running totals; the first call only sets the starting
 * point.
 */
#include "receiver/rate_meter.h"

namespace vizora::receiver {

bool RateMeter::Update(uint32_t nowMs, uint64_t frames, uint64_t bytes, Rates& rates) {
  if (!started_) {
    started_ = true;
    startMs_ = nowMs;
    startFrames_ = frames;
    startBytes_ = bytes;
    return false;
  }
  // Unsigned subtraction stays right when the tick count wraps.
  const uint32_t elapsed = nowMs - startMs_;
  if (elapsed < 1000) return false;
  // Half the divisor rounds to nearest: 37 frames in 1250 ms are 29.6, shown as 30.
  rates.framesPerSecond = static_cast<uint32_t>(((frames - startFrames_) * 1000 + elapsed / 2) / elapsed);
  rates.kbPerSecond = static_cast<uint32_t>((bytes - startBytes_) / elapsed);
  startMs_ = nowMs;
  startFrames_ = frames;
  startBytes_ = bytes;
  return true;
}

}  // namespace vizora::receiver

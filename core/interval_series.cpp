/*
 * Paces an interval series on a polled millisecond clock, and sums a shot's frames bytewise so
 * that the last becomes their average.
 */
#include "core/interval_series.h"

namespace vizora {

namespace {

// True while `due` lies ahead of `now` on the wrapping millisecond clock.
bool Before(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) < 0; }

}  // namespace

bool RunIntervalSeries(SeriesEnvironment& environment, const std::atomic<bool>& stop, IntervalProgress& progress,
                       uint32_t intervalMs, int32_t framesPerShot) {
  progress.shotsTaken = 0;
  progress.framesToAccumulate = framesPerShot;
  uint32_t due = environment.Now() + kFirstShotDelayMs;
  while (!stop) {
    progress.framesToAccumulate = framesPerShot;
    const uint32_t now = environment.Now();
    if (Before(now, due)) {
      environment.Sleep(kSeriesPollMs);
      continue;
    }
    due += intervalMs;
    // After a long delay the schedule restarts from now instead of catching up in a burst:
    // interval 1000, due 5000, now 7300 gives 8300.
    if (!Before(now, due)) due = now + intervalMs;

    environment.BeginShot();
    while (progress.framesToAccumulate > 0 && !stop) {
      if (!environment.TakeFrame()) break;
      --progress.framesToAccumulate;
    }
    if (stop) break;
    // Frames still owed mean TakeFrame failed: the series ends with true, a stop with false.
    if (progress.framesToAccumulate != 0) return true;
    ++progress.shotsTaken;
  }
  return false;
}

void AccumulateFrame(uint8_t* frame, uint8_t* low, uint8_t* high, size_t size, bool last, int32_t shift) {
  for (size_t i = 0; i < size; ++i) {
    // Sixteen bits hold 257 frames of 255; four of 200 make 800, and shift 2 gives 200.
    const uint32_t sum = (uint32_t{high[i]} << 8 | low[i]) + frame[i];
    low[i] = static_cast<uint8_t>(sum);
    high[i] = static_cast<uint8_t>(sum >> 8);
    if (last) frame[i] = static_cast<uint8_t>(sum >> shift);
  }
}

}  // namespace vizora

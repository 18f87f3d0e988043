#pragma once
// Interval series: a worker thread takes a shot every `IntervalDelay`, the first one
// three seconds after the start; a shot may average 2^`Accumulate` consecutive frames
// into one picture. A late shot is taken at once, but a series never tries to catch
// up on more than one missed interval.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "image/frame.h"

namespace vizora {

inline constexpr uint32_t kFirstShotDelayMs = 3000;
inline constexpr uint32_t kSeriesPollMs = 10;

// What a series needs from the program; tests give it a clock of their own.
class SeriesEnvironment {
 public:
  virtual ~SeriesEnvironment() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // A new shot begins: the sums of the previous one are cleared.
  virtual void BeginShot() = 0;
  // One frame of the shot written by the capture thread; false when it failed or a
  // stop interrupted the wait.
  virtual bool TakeFrame() = 0;
};

struct SeriesControl {
  std::atomic<bool> stop{false};
  std::atomic<int32_t> framesLeft{0};  // of the current shot; the capture thread saves on the last
  std::atomic<int32_t> shots{0};       // completed in this series
};

// Runs until `control.stop` is set or a shot fails; true when a shot failed.
bool RunIntervalSeries(SeriesEnvironment& environment, SeriesControl& control, uint32_t intervalMs,
                       int32_t framesPerShot);

// Adds a frame to 16-bit sums kept as two byte planes (low, high). On the last frame
// of a shot the frame is replaced by the average, sum >> shift.
void AccumulateFrame(uint8_t* frame, uint8_t* low, uint8_t* high, size_t size, bool last, int32_t shift);

// The program's series, on its own thread.
SeriesControl& IntervalSeries();
// Starts the worker; false when it could not be started.
bool StartIntervalWorker();
bool IntervalWorkerRunning();
// Asks the worker to end, wakes it, and waits until it has.
void StopIntervalWorker();

// The high bytes of the sums of a shot of several frames; the work image holds the
// low bytes. False when the memory is not there.
bool AllocateAccumulator(size_t size);
void ReleaseAccumulator();
// Capture thread: adds the frame to the shot; on its last frame the frame becomes the
// average. False when the series averages nothing.
bool AccumulateIntoShot(CaptureFrame& frame, bool lastFrame);

}  // namespace vizora

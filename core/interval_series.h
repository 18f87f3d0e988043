#pragma once
// Interval series: a worker thread takes a shot every `IntervalDelay`, the first one
// three seconds after the start; a shot may average 2^`Accumulate` consecutive frames
// into one picture. A late shot is taken at once, but a series never tries to catch
// up on more than one missed interval.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/model/capture_progress.h"
#include "image/frame.h"
#include "platform/event.h"

namespace vizora {

inline constexpr uint32_t kFirstShotDelayMs = 3000;
inline constexpr uint32_t kSeriesPollMs = 10;
// How long the stop routine waits for the worker to end.
inline constexpr uint32_t kWorkerStopWaitMs = 1000;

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

// Runs until `stop` is set or a shot fails; true when a shot failed. `progress` is
// what the overlay shows: it starts at no shots and a whole shot's frames to go, a
// shot counts as soon as its last frame is written, and between shots the frames to
// go are those of the next shot.
bool RunIntervalSeries(SeriesEnvironment& environment, const std::atomic<bool>& stop, IntervalProgress& progress,
                       uint32_t intervalMs, int32_t framesPerShot);

// Adds a frame to 16-bit sums kept as two byte planes (low, high). On the last frame
// of a shot the frame is replaced by the average, sum >> shift.
void AccumulateFrame(uint8_t* frame, uint8_t* low, uint8_t* high, size_t size, bool last, int32_t shift);

struct Program;

// The program's series: the worker thread and the accumulator of a shot's frames.
// Started and stopped on the user-interface thread; the worker drives the camera
// under the controller's lock and never waits for a frame longer than it takes to
// notice a stop.
class IntervalSeries {
 public:
  IntervalSeries() = default;
  IntervalSeries(const IntervalSeries&) = delete;
  IntervalSeries& operator=(const IntervalSeries&) = delete;
  // A worker still running is waited for: it reads the program.
  ~IntervalSeries() { Join(); }

  // Starts the worker on `program`; false when it could not be started, or when the
  // worker of an earlier series is still ending.
  bool Start(Program& program);
  // A worker runs and has not been asked to stop.
  bool Running() const;
  // Asks the worker to end and wakes it; waits for it at most `waitMs`. True when it
  // has ended. A worker still busy in a camera call ends by itself, and puts the
  // camera back to the preview's geometry on its way out if the caller could not.
  bool Stop(Program& program, uint32_t waitMs);
  // The stop routine could not return the camera to the preview's geometry because
  // the worker held it: the worker does so as it ends.
  void RefreshGeometryWhenDone() { refreshWhenDone_ = true; }
  // Waits for a stopped worker without limit (program exit: nothing it touches may go first).
  void Join();

  // The high bytes of the sums of a shot of several frames; the work image holds the
  // low bytes. False when the memory is not there.
  bool AllocateAccumulator(size_t size);
  void ReleaseAccumulator();
  // Capture thread: adds the frame to the shot; on its last frame the frame becomes
  // the average. False when the series averages nothing.
  bool AccumulateIntoShot(Program& program, CaptureFrame& frame, bool lastFrame);
  // A new shot begins: the sums (and the low bytes in the work image) are cleared.
  void ClearShot(Program& program);

 private:
  void Run(Program& program);

  // The thread is started and joined on the user-interface thread only; the flags
  // and the event are how the two meet.
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> refreshWhenDone_{false};
  platform::Event done_{platform::Event::Mode::kManualReset};
  Program* program_ = nullptr;  // of the worker running or last run

  // The capture thread adds frames while the user-interface thread may end the
  // series, hence the lock.
  std::mutex accumulatorLock_;
  std::unique_ptr<uint8_t[]> high_;
  size_t highSize_ = 0;
};

}  // namespace vizora

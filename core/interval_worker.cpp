// The program's interval series: the worker thread, its snapshot requests to the
// camera controller, and the accumulator that averages the frames of a shot.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "core/interval_series.h"
#include "core/program.h"
#include "platform/tick.h"

namespace vizora {

namespace {

// The worker waits for its frame in slices this long, so that a stop is seen within
// one slice whether frames come or not (the camera may have been closed or failed).
constexpr uint32_t kStopCheckMs = 20;

class ProgramSeries final : public SeriesEnvironment {
 public:
  ProgramSeries(Program& program, const std::atomic<bool>& stop) : program_(program), stop_(stop) {}

  uint32_t Now() override { return platform::TickCount(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
  void BeginShot() override { program_.series.ClearShot(program_); }

  bool TakeFrame() override {
    CameraController& camera = program_.camera;
    SettingsTable& settings = program_.settings;
    {
      // A stop that came first leaves the camera to the stop routine.
      const CameraController::Guard guard = camera.Lock();
      if (stop_) return false;
      camera.snapshotEvent.Reset();
      camera.snapshotRequested = true;
      camera.snapshotArmed = false;
      camera.ApplyGeometry(settings.IsStillMode(), Value(settings.Wysiwyg) == 1);
      camera.FormatStatusLabels();
      camera.StartCapture();
    }
    while (!camera.snapshotEvent.Wait(kStopCheckMs)) {
      if (stop_) return false;
    }
    if (stop_) return false;
    {
      // Sizes the camera cannot stream are taken one frame at a time.
      const CameraController::Guard guard = camera.Lock();
      const CaptureGeometry applied = camera.applied();
      if (!camera.IsStreamableSize({applied.sensorWidth, applied.sensorHeight}) && camera.running()) {
        camera.StopRunning();
      }
    }
    return !camera.snapshotArmed;
  }

 private:
  Program& program_;
  const std::atomic<bool>& stop_;
};

}  // namespace

void IntervalSeries::Run(Program& program) {
  ProgramSeries environment(program, stop_);
  const SettingsTable& settings = program.settings;
  const bool failed = RunIntervalSeries(environment, stop_, program.progress.interval,
                                        static_cast<uint32_t>(Value(settings.IntervalDelay)),
                                        int32_t{1} << EffectiveIndex(settings.Accumulate));
  {
    CameraController& camera = program.camera;
    const CameraController::Guard guard = camera.Lock();
    camera.snapshotRequested = false;
    camera.snapshotArmed = false;
    if (refreshWhenDone_.exchange(false)) camera.ResumePreview();
  }
  done_.Set();
  // A failed shot ends the series as the user would, on the user-interface thread.
  if (failed && program.services.postStop) program.services.postStop(true);
}

bool IntervalSeries::Start(Program& program) {
  if (thread_.joinable()) {
    // The worker of an earlier series may still be finishing a camera call.
    if (!done_.IsSet()) return false;
    thread_.join();
  }
  stop_ = false;
  refreshWhenDone_ = false;
  done_.Reset();
  program_ = &program;
  program.camera.snapshotArmed = false;
  program.progress.interval.shotsTaken = 0;
  program.progress.interval.framesToAccumulate = int32_t{1} << EffectiveIndex(program.settings.Accumulate);
  try {
    thread_ = std::thread(&IntervalSeries::Run, this, std::ref(program));
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "vizora: cannot start the interval series: %s\n", error.what());
    return false;
  }
  return true;
}

bool IntervalSeries::Running() const { return thread_.joinable() && !stop_ && !done_.IsSet(); }

bool IntervalSeries::Stop(Program& program, uint32_t waitMs) {
  if (!thread_.joinable()) return true;
  stop_ = true;
  // A worker waiting for a frame wakes up at once.
  program.camera.snapshotEvent.Set();
  if (!done_.Wait(waitMs)) return false;
  thread_.join();
  return true;
}

void IntervalSeries::Join() {
  if (!thread_.joinable()) return;
  stop_ = true;
  if (program_ != nullptr) program_->camera.snapshotEvent.Set();
  thread_.join();
}

void IntervalSeries::ClearShot(Program& program) {
  std::lock_guard guard(accumulatorLock_);
  if (high_ == nullptr) return;
  std::memset(high_.get(), 0, highSize_);
  std::memset(program.work.pixels(), 0, highSize_);
}

bool IntervalSeries::AllocateAccumulator(size_t size) {
  std::lock_guard guard(accumulatorLock_);
  high_.reset(new (std::nothrow) uint8_t[size]);
  highSize_ = high_ != nullptr ? size : 0;
  return high_ != nullptr;
}

void IntervalSeries::ReleaseAccumulator() {
  std::lock_guard guard(accumulatorLock_);
  high_.reset();
  highSize_ = 0;
}

bool IntervalSeries::AccumulateIntoShot(Program& program, CaptureFrame& frame, bool lastFrame) {
  std::lock_guard guard(accumulatorLock_);
  if (high_ == nullptr) return false;
  const size_t size = std::min(highSize_, FrameByteSize(frame.width, frame.height, frame.format));
  AccumulateFrame(frame.data, reinterpret_cast<uint8_t*>(program.work.pixels()), high_.get(), size, lastFrame,
                  EffectiveIndex(program.settings.Accumulate));
  return true;
}

}  // namespace vizora

// The program's interval series: the worker thread, its snapshot requests to the
// camera controller, and the accumulator that averages the frames of a shot.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "app/storage.h"
#include "capture/camera_controller.h"
#include "core/capture_actions.h"
#include "core/capture_progress.h"
#include "core/interval_series.h"
#include "core/settings_table.h"
#include "image/image_buffer.h"
#include "platform/event.h"
#include "platform/tick.h"

namespace vizora {

namespace {

// The worker waits for its frame in slices this long, so that a stop is seen within
// one slice whether frames come or not (the camera may have been closed or failed).
constexpr uint32_t kStopCheckMs = 20;

// The high bytes of the shot's sums; the low bytes are the work image. The capture
// thread adds frames while the user-interface thread may end the series, hence the lock.
struct Accumulator {
  std::mutex lock;
  std::unique_ptr<uint8_t[]> high;
  size_t size = 0;
};

Accumulator& SeriesAccumulator() {
  static Accumulator accumulator;
  return accumulator;
}

// The thread is started and joined on the user-interface thread only; the flags are
// how the two meet.
struct Worker {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> refreshWhenDone{false};
  platform::Event done{platform::Event::Mode::kManualReset};
};

Worker& SeriesWorker() {
  static Worker worker;
  return worker;
}

class ProgramSeries final : public SeriesEnvironment {
 public:
  explicit ProgramSeries(Worker& worker) : worker_(worker) {}

  uint32_t Now() override { return platform::TickCount(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }

  void BeginShot() override {
    IntervalShotNumber() = Progress().interval.shotsTaken.load();
    Accumulator& accumulator = SeriesAccumulator();
    std::lock_guard guard(accumulator.lock);
    if (accumulator.high == nullptr) return;
    std::memset(accumulator.high.get(), 0, accumulator.size);
    std::memset(WorkImage().pixels(), 0, accumulator.size);
  }

  bool TakeFrame() override {
    CameraController& camera = Controller();
    SettingsTable& settings = Settings();
    {
      // A stop that came first leaves the camera to the stop routine.
      const CameraController::Guard guard = camera.Lock();
      if (worker_.stop) return false;
      camera.snapshotEvent.Reset();
      camera.snapshotRequested = true;
      camera.snapshotArmed = false;
      camera.ApplyGeometry(settings.IsStillMode(), Value(settings.Wysiwyg) == 1);
      camera.FormatStatusLabels();
      camera.StartCapture();
    }
    while (!camera.snapshotEvent.Wait(kStopCheckMs)) {
      if (worker_.stop) return false;
    }
    if (worker_.stop) return false;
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
  Worker& worker_;
};

void RunWorker(Worker& worker) {
  ProgramSeries environment(worker);
  const SettingsTable& settings = Settings();
  const bool failed = RunIntervalSeries(environment, worker.stop, Progress().interval,
                                        static_cast<uint32_t>(Value(settings.IntervalDelay)),
                                        int32_t{1} << EffectiveIndex(settings.Accumulate));
  {
    CameraController& camera = Controller();
    const CameraController::Guard guard = camera.Lock();
    camera.snapshotRequested = false;
    camera.snapshotArmed = false;
    if (worker.refreshWhenDone.exchange(false)) camera.RefreshGeometry();
  }
  worker.done.Set();
  // A failed shot ends the series as the user would, on the user-interface thread.
  if (failed) PostStopRoutine(true);
}

}  // namespace

bool StartIntervalWorker() {
  Worker& worker = SeriesWorker();
  if (worker.thread.joinable()) {
    // The worker of an earlier series may still be finishing a camera call.
    if (!worker.done.IsSet()) return false;
    worker.thread.join();
  }
  worker.stop = false;
  worker.refreshWhenDone = false;
  worker.done.Reset();
  Controller().snapshotArmed = false;
  const SettingsTable& settings = Settings();
  Progress().interval.shotsTaken = 0;
  Progress().interval.framesToAccumulate = int32_t{1} << EffectiveIndex(settings.Accumulate);
  try {
    worker.thread = std::thread(RunWorker, std::ref(worker));
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "vizora: cannot start the interval series: %s\n", error.what());
    return false;
  }
  return true;
}

bool IntervalWorkerRunning() {
  Worker& worker = SeriesWorker();
  return worker.thread.joinable() && !worker.stop && !worker.done.IsSet();
}

bool StopIntervalWorker(uint32_t waitMs) {
  Worker& worker = SeriesWorker();
  if (!worker.thread.joinable()) return true;
  worker.stop = true;
  // A worker waiting for a frame wakes up at once.
  Controller().snapshotEvent.Set();
  if (!worker.done.Wait(waitMs)) return false;
  worker.thread.join();
  return true;
}

void RefreshGeometryWhenWorkerEnds() { SeriesWorker().refreshWhenDone = true; }

void JoinIntervalWorker() {
  Worker& worker = SeriesWorker();
  if (!worker.thread.joinable()) return;
  worker.stop = true;
  Controller().snapshotEvent.Set();
  worker.thread.join();
}

bool AllocateAccumulator(size_t size) {
  Accumulator& accumulator = SeriesAccumulator();
  std::lock_guard guard(accumulator.lock);
  accumulator.high.reset(new (std::nothrow) uint8_t[size]);
  accumulator.size = accumulator.high != nullptr ? size : 0;
  return accumulator.high != nullptr;
}

void ReleaseAccumulator() {
  Accumulator& accumulator = SeriesAccumulator();
  std::lock_guard guard(accumulator.lock);
  accumulator.high.reset();
  accumulator.size = 0;
}

bool AccumulateIntoShot(CaptureFrame& frame, bool lastFrame) {
  Accumulator& accumulator = SeriesAccumulator();
  std::lock_guard guard(accumulator.lock);
  if (accumulator.high == nullptr) return false;
  const size_t size = std::min(accumulator.size, FrameByteSize(frame.width, frame.height, frame.format));
  AccumulateFrame(frame.data, reinterpret_cast<uint8_t*>(WorkImage().pixels()), accumulator.high.get(), size,
                  lastFrame, EffectiveIndex(Settings().Accumulate));
  return true;
}

}  // namespace vizora

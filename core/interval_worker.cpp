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
#include "platform/tick.h"

namespace vizora {

namespace {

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

// Started and joined on the user-interface thread only.
struct Worker {
  std::thread thread;
};

Worker& SeriesWorker() {
  static Worker worker;
  return worker;
}

class ProgramSeries final : public SeriesEnvironment {
 public:
  uint32_t Now() override { return platform::TickCount(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }

  void BeginShot() override {
    const int32_t shot = IntervalSeries().shots;
    IntervalShotNumber() = shot;
    Progress().interval.shotsTaken = shot;
    Accumulator& accumulator = SeriesAccumulator();
    std::lock_guard guard(accumulator.lock);
    if (accumulator.high == nullptr) return;
    std::memset(accumulator.high.get(), 0, accumulator.size);
    std::memset(WorkImage().pixels(), 0, accumulator.size);
  }

  bool TakeFrame() override {
    CameraController& camera = Controller();
    SettingsTable& settings = Settings();
    SeriesControl& control = IntervalSeries();
    Progress().interval.framesToAccumulate = control.framesLeft.load();
    camera.snapshotEvent.Reset();
    camera.snapshotRequested = true;
    camera.snapshotArmed = false;
    camera.ApplyGeometry(settings.IsStillMode(), Value(settings.Wysiwyg) == 1);
    camera.FormatStatusLabels();
    camera.StartCapture();
    camera.snapshotEvent.Wait(platform::kWaitForever);
    if (control.stop) return false;
    // Sizes the camera cannot stream are taken one frame at a time.
    const CaptureGeometry& applied = camera.applied();
    if (!camera.IsStreamableSize({applied.sensorWidth, applied.sensorHeight}) && camera.running()) {
      camera.StopRunning();
    }
    return !camera.snapshotArmed;
  }
};

void RunWorker() {
  ProgramSeries environment;
  SeriesControl& control = IntervalSeries();
  const bool failed = RunIntervalSeries(environment, control, static_cast<uint32_t>(Value(Settings().IntervalDelay)),
                                        int32_t{1} << EffectiveIndex(Settings().Accumulate));
  Controller().snapshotArmed = false;
  // A failed shot ends the series as the user would, on the user-interface thread.
  if (failed) PostStopRoutine(true);
}

}  // namespace

SeriesControl& IntervalSeries() {
  static SeriesControl control;
  return control;
}

bool StartIntervalWorker() {
  Worker& worker = SeriesWorker();
  if (worker.thread.joinable()) worker.thread.join();
  SeriesControl& control = IntervalSeries();
  control.stop = false;
  control.shots = 0;
  Progress().interval.shotsTaken = 0;
  Controller().snapshotArmed = false;
  try {
    worker.thread = std::thread(RunWorker);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "vizora: cannot start the interval series: %s\n", error.what());
    return false;
  }
  return true;
}

bool IntervalWorkerRunning() { return SeriesWorker().thread.joinable(); }

void StopIntervalWorker() {
  Worker& worker = SeriesWorker();
  IntervalSeries().stop = true;
  // A worker waiting for a frame wakes up and sees the stop.
  Controller().snapshotEvent.Set();
  if (worker.thread.joinable()) worker.thread.join();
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

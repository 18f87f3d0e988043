// The photo and interval flows of the program on its test picture: the capture thread
// renders and consumes real frames, the capture actions run on this thread as the key
// handler would run them, and the files land in a temporary home. Also run under the
// sanitizers by ./test.sh.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/activation.h"
#include "app/device_profile.h"
#include "app/storage.h"
#include "capture/camera_controller.h"
#include "capture/screen_backend.h"
#include "core/capture_actions.h"
#include "core/capture_progress.h"
#include "core/capture_state.h"
#include "core/frame_consumer.h"
#include "core/interval_series.h"
#include "core/settings_table.h"
#include "core/status_message.h"
#include "image/preview_renderer.h"
#include "media/builtin_encoder.h"
#include "media/jpeg_front_end.h"
#include "media/photo_file.h"
#include "osd/menu_tree.h"
#include "osd/status_overlay.h"
#include "osd/text_context.h"
#include "platform/display.h"
#include "platform/tick.h"
#include "tests/app/temporary_home.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The camera of a test: the test picture, with a Begin that can be made to hang the
// way a driver waiting on its hardware does.
std::atomic<uint32_t> beginDelayMs{0};
int32_t TestPictureInit(int32_t* sensor) { return ScreenBackendTable().Init(sensor); }
int32_t SlowBegin(BeginParams* params) {
  if (const uint32_t delay = beginDelayMs) platform::SleepMs(delay);
  return ScreenBackendTable().Begin(params);
}
int32_t TestPictureEnd() { return ScreenBackendTable().End(); }
int32_t TestPictureDeinit() { return ScreenBackendTable().Deinit(); }
int32_t Accept(int32_t, int32_t) { return 1; }
int32_t AcceptQuery(int32_t, int32_t*) { return 1; }
int32_t AcceptRead(int32_t, uint16_t*) { return 1; }
const CaptureBackend kTestCamera{TestPictureInit, SlowBegin, TestPictureEnd, TestPictureDeinit, Accept,
                                 AcceptQuery,     AcceptRead, Accept,         nullptr};

int32_t ConsumeSharedFrame(uint8_t*) { return ConsumeFrame(SharedCaptureFrame()); }

std::atomic<int> stopsPosted{0};
std::atomic<bool> lastStopFinal{false};
void RecordStop(bool final) {
  lastStopFinal = final;
  ++stopsPosted;
}

std::string photoFolder;
std::string NameInFolder() {
  static std::atomic<int> number{0};
  const std::string path = photoFolder + "/shot" + std::to_string(number++) + ".jpg";
  SetMediaFilePath(path);
  return path;
}

class CaptureFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_TRUE(display_.Open({{240, 320}, 1, false, "flows"}));
    Device().modelCode = 15;
    Device().largestPhoto = {320, 240};
    Device().largestVideo = {320, 240};
    Settings().ResetAll();
    SetScreenLists(Settings(), false);
    Settings().MaxFps.current = 9;  // 25 frames per second
    SetScreenTarget(&display_);
    SetRendererHooks({nullptr, ConsumeSharedFrame, nullptr, nullptr});
    PreviewImage().Resize(240, 320);
    StillImage().Resize(240, 320);
    const size_t capacity = BuiltinStreamCapacity(320, 240);
    WorkImage().Resize(320, static_cast<int32_t>((capacity + 639) / 640));
    CreateBuiltinEncoder(encoder_);
    Jpeg().builtin = &encoder_;
    photoFolder = home_.path() + "/Pictures";
    fs::create_directories(photoFolder);
    SetPhotoFileNamer(NameInFolder);
    BuildMenus(Menus(), Device(), false);
    Menus().current = &Menus()[kMenuMain];
    Menus().shown = false;
    SetDefaultKeyLists(platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation();
    SetCaptureServices({nullptr, nullptr, RecordStop});
    stopsPosted = 0;
    beginDelayMs = 0;
    Status().text = nullptr;
    CurrentCaptureState() = CaptureState::kIdle;
    Controller().SetUp({&kTestCamera, RenderFrame, false, {0, 0}, Rect{}, nullptr, &Renderer().overlayLock});
    SetFullScreen(display_, true);
    OwnScreen(true);
    Renderer().displayMode = kDisplayLive;
    ASSERT_EQ(Controller().OpenCamera(), 1);
    Controller().RefreshGeometry();
    ASSERT_EQ(Controller().StartCapture(), 1);
  }
  void TearDown() override {
    if (CurrentCaptureState() != CaptureState::kIdle) StopRoutine(true);
    beginDelayMs = 0;
    Controller().CloseCamera();
    SetCaptureServices({});
    SetRendererHooks({});
    SetScreenTarget(nullptr);
    Jpeg().builtin = nullptr;
    Settings().ResetAll();
    display_.Close();
  }
  int32_t Action() const { return ActiveKeyList().start; }
  // The renderer's hooks are set before frames flow, as start-up does.
  void RestartWithHooks(const RendererHooks& hooks) {
    Controller().CloseCamera();
    SetRendererHooks(hooks);
    ASSERT_EQ(Controller().OpenCamera(), 1);
    Controller().RefreshGeometry();
    ASSERT_EQ(Controller().StartCapture(), 1);
  }
  void StartSeries(int delayIndex, int accumulateIndex) {
    Settings().CaptureMode.current = kModeInterval;
    Settings().IntervalDelay.current = delayIndex;
    Settings().Accumulate.current = accumulateIndex;
    Controller().RefreshGeometry();
    ASSERT_TRUE(CaptureAction(Action()));
    ASSERT_EQ(CurrentCaptureState(), CaptureState::kCapturing);
  }
  size_t Shots() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(photoFolder)) ++count;
    return count;
  }
  bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto start = Clock::now();
    while (!condition()) {
      if (MillisecondsSince(start) > timeoutMs) return false;
      platform::SleepMs(5);
    }
    return true;
  }

  testing::TemporaryHome home_;
  platform::Display display_;
  BuiltinJpegEncoder encoder_;
};

TEST_F(CaptureFlows, ShotCounterAndAccumulateIndicatorFollowTheSeries) {
  // An earlier series that was interrupted must not show through.
  Progress().interval.shotsTaken = 5;
  Progress().interval.framesToAccumulate = 9;
  StartSeries(2, 2);  // "2 sec", "4 frames"
  EXPECT_EQ(Progress().interval.shotsTaken, 0);
  EXPECT_EQ(Progress().interval.framesToAccumulate, 4) << "the first shot's frames, before it starts";

  ASSERT_TRUE(WaitFor([&] { return Shots() == 1; }, 6000)) << "the first shot comes 3 s after the start";
  // The shot counts once its file is written, not when the next shot begins 2 s later.
  EXPECT_TRUE(WaitFor([] { return Progress().interval.shotsTaken == 1; }, 300));
  EXPECT_EQ(Progress().interval.framesToAccumulate, 4) << "between shots: the next shot's frames";
  ASSERT_TRUE(WaitFor([&] { return Shots() == 2; }, 4000));
  EXPECT_TRUE(WaitFor([] { return Progress().interval.shotsTaken == 2; }, 300));
  ASSERT_TRUE(CaptureAction(Action()));  // ends the series
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_EQ(static_cast<size_t>(Progress().interval.shotsTaken), Shots()) << "the final count is every file";
}

TEST_F(CaptureFlows, StoppingASeriesNeverHoldsTheUserInterfaceLonger) {
  const struct {
    const char* name;
    void (*camera)();  // what the camera does while the series waits for its first frame
  } cases[] = {
      {"camera closed", [] { Controller().CloseCamera(); }},
      {"camera start hangs", [] { beginDelayMs = 4000; }},
      {"frames flow", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSeries(0, 3);  // "0 sec", "8 frames"
    c.camera();
    platform::SleepMs(3100);  // the first shot has begun
    const auto start = Clock::now();
    ASSERT_TRUE(CaptureAction(Action()));
    EXPECT_LT(MillisecondsSince(start), 1300) << "the stop routine returns within about a second";
    EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
    beginDelayMs = 0;
    JoinIntervalWorker();  // a worker stuck in the camera ends by itself
    // The camera is back for the next case, and a new series starts cleanly.
    Controller().OpenCamera();
    Controller().RefreshGeometry();
    Controller().StartCapture();
  }
}

TEST_F(CaptureFlows, FailuresLeaveTheLivePicture) {
  // No encoder can be made: nothing starts and nothing is said.
  Jpeg().builtin = nullptr;
  Settings().CaptureMode.current = kModePhoto;
  ASSERT_TRUE(CaptureAction(Action()));
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  Settings().CaptureMode.current = kModeInterval;
  ASSERT_TRUE(CaptureAction(Action()));
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_EQ(Status().text.load(), nullptr);
  Jpeg().builtin = &encoder_;

  // Averaging needs a plane as large as a frame; without it the series does not start.
  Controller().CloseCamera();  // the work image is the capture thread's too
  WorkImage().Resize(16, 16);
  Settings().Accumulate.current = 2;
  ASSERT_TRUE(CaptureAction(Action()));
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  ASSERT_NE(Status().text.load(), nullptr);
  EXPECT_STREQ(Status().text.load(), "Not enough memory");
  EXPECT_EQ(Status().duration, 1024u);
}

// The whole wait for a photo that never comes, on a clock of the test's own.
std::atomic<uint32_t> snapshotWaitAskedMs{0};
bool WaitPassesAtOnce(platform::Event&, uint32_t timeoutMs) {
  snapshotWaitAskedMs = timeoutMs;
  return false;
}

TEST_F(CaptureFlows, APhotoThatNeverArrivesReturnsToTheLivePictureAfterTheWait) {
  RestartWithHooks({nullptr, nullptr, nullptr, nullptr});  // nothing writes the frames
  SetCaptureServices({nullptr, nullptr, RecordStop, WaitPassesAtOnce});
  MenuTree& menus = Menus();
  MenuNode* before = menus.current;
  Settings().CaptureMode.current = kModePhoto;
  ASSERT_TRUE(CaptureAction(Action()));
  EXPECT_EQ(snapshotWaitAskedMs, kSnapshotWaitMs);
  EXPECT_EQ(kSnapshotWaitMs, 8192u);
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_FALSE(menus.shown) << "no choices for a photo that was not taken";
  EXPECT_EQ(menus.current, before);
  EXPECT_FALSE(Controller().snapshotArmed);
  EXPECT_FALSE(Controller().snapshotRequested);
  EXPECT_EQ(Shots(), 0u);
}

TEST_F(CaptureFlows, AShotThatCannotBeWrittenEndsTheSeries) {
  photoFolder = home_.path() + "/not-there";  // the files cannot be created
  StartSeries(0, 0);
  ASSERT_TRUE(WaitFor([] { return stopsPosted > 0; }, 6000)) << "the worker asks for the stop routine";
  EXPECT_TRUE(lastStopFinal) << "a failed series ends for good";
  StopRoutine(true);
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_EQ(Renderer().displayMode, kDisplayLive);
}

// The user-interface thread drives the camera while the interval worker does: the
// hot keys for exposure, night mode and WYSIWYG act during a series.
TEST_F(CaptureFlows, HotKeysDuringAnIntervalSeries) {
  StartSeries(0, 1);  // "0 sec", "2 frames": the worker asks for frame after frame
  SettingsTable& settings = Settings();
  CameraController& camera = Controller();
  const auto start = Clock::now();
  while (MillisecondsSince(start) < 5000) {
    Toggle(settings.PreviewExposure);
    camera.ApplyExposure();
    Toggle(settings.NightMode);
    camera.ApplyProperty(settings.NightMode);
    Toggle(settings.Wysiwyg);
    camera.RefreshGeometry();
    platform::SleepMs(60);  // a user quick on the keys
  }
  ASSERT_TRUE(CaptureAction(Action()));
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_GT(Shots(), 0u) << "the series kept taking shots";
}

// The size lists are rebuilt and relabelled on this thread while the capture thread
// draws the Image menu that shows them.
TEST_F(CaptureFlows, SizeAndZoomChangesWhileTheMenuIsDrawn) {
  ASSERT_TRUE(LoadFont(Text(), FontStripBitmap()));
  RestartWithHooks({DrawOverlay, ConsumeSharedFrame, nullptr, SetPreviewTextArea});
  ApplyOrientation();
  MenuTree& menus = Menus();
  menus[kMenuImage].parent = &menus[kMenuMain];
  menus.current = &menus[kMenuImage];
  menus.shown = true;
  SettingsTable& settings = Settings();
  CameraController& camera = Controller();
  const auto start = Clock::now();
  for (int round = 0; MillisecondsSince(start) < 1500; ++round) {
    Step(settings.PhotoAspect, round % 2 == 0 ? +1 : -1);
    camera.UpdateSizeLabelsFor(true);
    Step(settings.PhotoZoom, round % 3 == 0 ? +1 : -1);
    camera.RefreshGeometry();
    if (round % 10 == 0) {
      camera.CloseCamera();  // reopening rebuilds both size lists
      camera.OpenCamera();
      camera.RefreshGeometry();
      camera.StartCapture();
    }
    platform::SleepMs(2);
  }
  menus.shown = false;
}

}  // namespace
}  // namespace vizora

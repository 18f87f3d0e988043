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
#include "capture/screen_backend.h"
#include "core/capture_actions.h"
#include "core/program.h"
#include "media/builtin_encoder.h"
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

class CaptureFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_TRUE(display_.Open({{240, 320}, 1, false, "flows"}));
    DeviceProfile& device = program_.device;
    device.modelCode = 15;
    device.largestPhoto = {320, 240};
    device.largestVideo = {320, 240};
    SettingsTable& settings = program_.settings;
    SetScreenLists(settings, false);
    settings.MaxFps.current = 9;  // 25 frames per second
    program_.renderer.screen = &display_;
    program_.preview.Resize(240, 320);
    program_.still.Resize(240, 320);
    const size_t capacity = BuiltinStreamCapacity(320, 240);
    program_.work.Resize(320, static_cast<int32_t>((capacity + 639) / 640));
    CreateBuiltinEncoder(encoder_);
    program_.jpeg.settings.builtin = &encoder_;
    photoFolder_ = home_.path() + "/Pictures";
    fs::create_directories(photoFolder_);
    program_.photos.nameFile = [this] {
      const std::string path = photoFolder_ + "/shot" + std::to_string(photoNumber_++) + ".jpg";
      program_.mediaFile.set(path);
      return path;
    };
    ASSERT_TRUE(LoadFont(program_.text, FontStripBitmap()));
    BuildMenus(program_.menus, settings, device, false);
    program_.menus.current = &program_.menus[kMenuMain];
    program_.menus.shown = false;
    SetDefaultKeyLists(program_.renderer, platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation(program_);
    program_.services.postStop = [this](bool final) {
      lastStopFinal_ = final;
      ++stopsPosted_;
    };
    beginDelayMs = 0;
    SetUpScreenSource({&settings, false, nullptr});
    SetFrameReceiver(&program_);
    program_.camera.SetUp(
        {&kTestCamera, RenderFrame, false, {0, 0}, Rect{}, nullptr, &program_.renderer.overlayLock});
    SetFullScreen(window_, true);
    OwnScreen(window_, true);
    program_.renderer.displayMode = kDisplayLive;
    ASSERT_EQ(program_.camera.OpenCamera(), 1);
    program_.camera.RefreshGeometry();
    ASSERT_EQ(program_.camera.StartCapture(), 1);
  }
  void TearDown() override {
    if (program_.state != CaptureState::kIdle) StopRoutine(program_, true);
    beginDelayMs = 0;
    program_.series.Join();
    program_.camera.CloseCamera();
    SetFrameReceiver(nullptr);
    SetUpScreenSource({});
    display_.Close();
  }
  int32_t Action() const { return program_.renderer.activeKeys.start; }
  void StartSeries(int delayIndex, int accumulateIndex) {
    SettingsTable& settings = program_.settings;
    settings.CaptureMode.current = kModeInterval;
    settings.IntervalDelay.current = delayIndex;
    settings.Accumulate.current = accumulateIndex;
    program_.camera.RefreshGeometry();
    ASSERT_TRUE(CaptureAction(program_, Action()));
    ASSERT_EQ(program_.state, CaptureState::kCapturing);
  }
  size_t Shots() const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(photoFolder_)) {
      if (entry.path().filename().string().front() != '.') ++count;  // not a shot being written
    }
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
  std::string photoFolder_;
  std::atomic<int> photoNumber_{0};
  std::atomic<int> stopsPosted_{0};
  std::atomic<bool> lastStopFinal_{false};
  Program program_;
  ProgramWindow window_{program_, display_};
  IntervalProgress& interval_ = program_.progress.interval;
};

TEST_F(CaptureFlows, ShotCounterAndAccumulateIndicatorFollowTheSeries) {
  // An earlier series that was interrupted must not show through.
  interval_.shotsTaken = 5;
  interval_.framesToAccumulate = 9;
  StartSeries(2, 2);  // "2 sec", "4 frames"
  EXPECT_EQ(interval_.shotsTaken, 0);
  EXPECT_EQ(interval_.framesToAccumulate, 4) << "the first shot's frames, before it starts";

  ASSERT_TRUE(WaitFor([&] { return Shots() == 1; }, 6000)) << "the first shot comes 3 s after the start";
  // The shot counts once its file is written, not when the next shot begins 2 s later.
  EXPECT_TRUE(WaitFor([this] { return interval_.shotsTaken == 1; }, 300));
  EXPECT_EQ(interval_.framesToAccumulate, 4) << "between shots: the next shot's frames";
  ASSERT_TRUE(WaitFor([&] { return Shots() == 2; }, 4000));
  EXPECT_TRUE(WaitFor([this] { return interval_.shotsTaken == 2; }, 300));
  ASSERT_TRUE(CaptureAction(program_, Action()));  // ends the series
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_EQ(static_cast<size_t>(interval_.shotsTaken), Shots()) << "the final count is every file";
}

TEST_F(CaptureFlows, StoppingASeriesNeverHoldsTheUserInterfaceLonger) {
  const struct {
    const char* name;
    std::function<void()> camera;  // what the camera does while the series waits for its first frame
  } cases[] = {
      {"camera closed", [this] { program_.camera.CloseCamera(); }},
      {"camera start hangs", [] { beginDelayMs = 4000; }},
      {"frames flow", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSeries(0, 3);  // "0 sec", "8 frames"
    c.camera();
    platform::SleepMs(3100);  // the first shot has begun
    const auto start = Clock::now();
    ASSERT_TRUE(CaptureAction(program_, Action()));
    EXPECT_LT(MillisecondsSince(start), 1300) << "the stop routine returns within about a second";
    EXPECT_EQ(program_.state, CaptureState::kIdle);
    beginDelayMs = 0;
    program_.series.Join();  // a worker stuck in the camera ends by itself
    // The camera is back for the next case, and a new series starts cleanly.
    program_.camera.OpenCamera();
    program_.camera.RefreshGeometry();
    program_.camera.StartCapture();
  }
}

TEST_F(CaptureFlows, FailuresLeaveTheLivePicture) {
  // No encoder can be made: nothing starts and nothing is said.
  program_.jpeg.settings.builtin = nullptr;
  program_.settings.CaptureMode.current = kModePhoto;
  ASSERT_TRUE(CaptureAction(program_, Action()));
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  program_.settings.CaptureMode.current = kModeInterval;
  ASSERT_TRUE(CaptureAction(program_, Action()));
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_EQ(program_.status.text.load(), nullptr);
  program_.jpeg.settings.builtin = &encoder_;

  // Averaging needs a plane as large as a frame; without it the series does not start.
  program_.camera.CloseCamera();  // the work image is the capture thread's too
  program_.work.Resize(16, 16);
  program_.settings.Accumulate.current = 2;
  ASSERT_TRUE(CaptureAction(program_, Action()));
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  ASSERT_NE(program_.status.text.load(), nullptr);
  EXPECT_STREQ(program_.status.text.load(), "Not enough memory");
  EXPECT_EQ(program_.status.duration, 1024u);
}

// The whole wait for a photo that never comes, on a clock of the test's own.
TEST_F(CaptureFlows, APhotoThatNeverArrivesReturnsToTheLivePictureAfterTheWait) {
  program_.camera.CloseCamera();  // no frame ever comes
  uint32_t snapshotWaitAskedMs = 0;
  program_.services.waitForSnapshot = [&](platform::Event&, uint32_t timeoutMs) {
    snapshotWaitAskedMs = timeoutMs;
    return false;
  };
  MenuTree& menus = program_.menus;
  MenuNode* before = menus.current;
  program_.settings.CaptureMode.current = kModePhoto;
  ASSERT_TRUE(CaptureAction(program_, Action()));
  EXPECT_EQ(snapshotWaitAskedMs, kSnapshotWaitMs);
  EXPECT_EQ(kSnapshotWaitMs, 8192u);
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_FALSE(menus.shown) << "no choices for a photo that was not taken";
  EXPECT_EQ(menus.current, before);
  EXPECT_FALSE(program_.camera.snapshotArmed);
  EXPECT_FALSE(program_.camera.snapshotRequested);
  EXPECT_EQ(Shots(), 0u);
}

TEST_F(CaptureFlows, AShotThatCannotBeWrittenEndsTheSeries) {
  const std::string writable = photoFolder_;
  photoFolder_ = home_.path() + "/not-there";  // the files cannot be created
  StartSeries(0, 0);
  ASSERT_TRUE(WaitFor([this] { return stopsPosted_ > 0; }, 6000)) << "the worker asks for the stop routine";
  EXPECT_TRUE(lastStopFinal_) << "a failed series ends for good";
  StopRoutine(program_, true);
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_EQ(program_.renderer.displayMode, kDisplayLive);
  photoFolder_ = writable;
}

// Shots larger than the camera can stream are taken one frame at a time, the camera
// stopped between them; when the series ends, the live picture must come back.
TEST_F(CaptureFlows, TheLivePictureComesBackAfterASeriesOfShotsTooLargeToStream) {
  CameraController& camera = program_.camera;
  camera.CloseCamera();
  program_.device.largestPhoto = {640, 480};
  ASSERT_EQ(camera.OpenCamera(), 1);  // size lists for the larger photos
  SettingsTable& settings = program_.settings;
  settings.PhotoSize.current = settings.PhotoSize.count - 1;
  ASSERT_FALSE(camera.IsStreamableSize({640, 480}));
  camera.RefreshGeometry();
  ASSERT_EQ(camera.StartCapture(), 1);
  for (const bool fromWorker : {false, true}) {
    SCOPED_TRACE(fromWorker ? "the worker ends the series (a shot failed)" : "the user ends the series");
    const size_t before = Shots();
    if (fromWorker) photoFolder_ = home_.path() + "/not-there";
    StartSeries(1, 0);  // "1 sec": the camera rests between shots
    if (fromWorker) {
      ASSERT_TRUE(WaitFor([this] { return stopsPosted_ > 0; }, 6000));
      StopRoutine(program_, true);  // what the posted stop does on the user-interface thread
      photoFolder_ = home_.path() + "/Pictures";
    } else {
      ASSERT_TRUE(WaitFor([&] { return Shots() >= before + 2; }, 8000));
      platform::SleepMs(300);  // between shots
      ASSERT_TRUE(CaptureAction(program_, Action()));
    }
    ASSERT_EQ(program_.state, CaptureState::kIdle);
    program_.series.Join();
    EXPECT_TRUE(camera.running()) << "the camera streams the live picture again";
    const uint32_t tick = program_.renderer.frameTick;
    EXPECT_TRUE(WaitFor([&] { return program_.renderer.frameTick != tick; }, 2000)) << "frames are drawn";
    const CaptureGeometry applied = camera.applied();
    EXPECT_TRUE(camera.IsStreamableSize({applied.sensorWidth, applied.sensorHeight})) << "at the live picture's size";
  }
}

// The user-interface thread drives the camera while the interval worker does: the
// hot keys for exposure, night mode and WYSIWYG act during a series.
TEST_F(CaptureFlows, HotKeysDuringAnIntervalSeries) {
  StartSeries(0, 1);  // "0 sec", "2 frames": the worker asks for frame after frame
  SettingsTable& settings = program_.settings;
  CameraController& camera = program_.camera;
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
  ASSERT_TRUE(CaptureAction(program_, Action()));
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_GT(Shots(), 0u) << "the series kept taking shots";
}

// The size lists are rebuilt and relabelled on this thread while the capture thread
// draws the Image menu that shows them.
TEST_F(CaptureFlows, SizeAndZoomChangesWhileTheMenuIsDrawn) {
  MenuTree& menus = program_.menus;
  menus[kMenuImage].parent = &menus[kMenuMain];
  menus.current = &menus[kMenuImage];
  menus.shown = true;
  SettingsTable& settings = program_.settings;
  CameraController& camera = program_.camera;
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

// A movie of the test picture recorded by the program's objects with every thread
// running: the capture thread renders and writes frames, a microphone delivers sound
// on a thread of its own, and this thread, as the user-interface thread, starts,
// pauses, continues and saves, and takes the pause the frame consumer asks for when
// the room for the movie runs out. Run under ThreadSanitizer by ./test.sh.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/activation.h"
#include "capture/screen_backend.h"
#include "core/key_handler.h"
#include "core/program.h"
#include "media/avi_writer.h"
#include "media/builtin_encoder.h"
#include "platform/tick.h"
#include "tests/app/temporary_home.h"
#include "tests/media/movie_test_support.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;

// A recording device with a thread of its own, delivering one buffer per period
// as a sound card does.
class TickingMicrophone final : public platform::SoundInput {
 public:
  ~TickingMicrophone() override { Close(); }
  bool Open(uint32_t samplesPerDelivery, platform::SoundSink sink, void* context) override {
    Close();
    bytes_ = samplesPerDelivery * kBytesPerSample;
    sink_ = sink;
    context_ = context;
    return true;
  }
  bool Start() override {
    running_ = true;
    thread_ = std::thread([this] {
      std::vector<uint8_t> samples(bytes_, 0);
      const uint32_t periodMs = bytes_ / (kSamplesPerSecond * kBytesPerSample / 1000);
      while (running_) {
        sink_(context_, samples.data(), samples.size());
        platform::SleepMs(periodMs);
      }
    });
    return true;
  }
  void Close() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  bool Lost() const override { return false; }

 private:
  uint32_t bytes_ = 0;
  platform::SoundSink sink_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class RecordingThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_TRUE(display_.Open({{240, 320}, 1, false, "movies"}));
    DeviceProfile& device = program_.device;
    device.modelCode = 15;
    device.largestPhoto = {320, 240};
    device.largestVideo = {320, 240};
    SettingsTable& settings = program_.settings;
    SetScreenLists(settings, false);
    settings.MaxFps.current = 9;  // 25 frames per second
    settings.CaptureMode.current = kModeVideo;
    program_.renderer.screen = &display_;
    program_.preview.Resize(240, 320);
    program_.still.Resize(240, 320);
    program_.work.Resize(320, static_cast<int32_t>((BuiltinStreamCapacity(320, 240) + 639) / 640));
    CreateBuiltinEncoder(encoder_);
    program_.jpeg.settings.builtin = &encoder_;
    ASSERT_TRUE(LoadFont(program_.text, FontStripBitmap()));
    BuildMenus(program_.menus, settings, device, false);
    program_.menus.current = &program_.menus[kMenuMain];
    program_.menus.shown = false;
    SetDefaultKeyLists(program_.renderer, platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation(program_);
    MovieRecording& movie = program_.movie;
    movie.writer = &writer_;
    movie.nameFile = [this] {
      const std::string path = home_.path() + "/movie" + std::to_string(movies_++) + ".avi";
      program_.mediaFile.set(path);
      return path;
    };
    movie.freeSpace = [this] { return freeSpace_.load(); };
    program_.services.postKey = [this](int32_t key) {
      std::lock_guard lock(postedMutex_);
      posted_.push_back(key);
    };
    SetUpScreenSource({&settings, false, nullptr});
    SetFrameReceiver(&program_);
    program_.camera.SetUp(
        {&ScreenBackendTable(), RenderFrame, false, {0, 0}, Rect{}, nullptr, &program_.renderer.overlayLock});
    SetFullScreen(window_, true);
    OwnScreen(window_, true);
    program_.renderer.displayMode = kDisplayLive;
    ASSERT_EQ(program_.camera.OpenCamera(), 1);
    program_.camera.RefreshGeometry();
    ASSERT_EQ(program_.camera.StartCapture(), 1);
  }
  void TearDown() override {
    program_.camera.CloseCamera();
    writer_.Close();
    SetFrameReceiver(nullptr);
    SetUpScreenSource({});
    display_.Close();
  }

  int32_t Action() const { return program_.renderer.activeKeys.start; }
  // The user-interface thread's loop for a while: shows frames and handles the keys
  // other threads post.
  void Run(uint32_t milliseconds) {
    platform::InputEvent event;
    const uint32_t start = platform::TickCount();
    while (platform::TickCount() - start < milliseconds) {
      display_.NextEvent(event, 10);
      std::deque<int32_t> keys;
      {
        std::lock_guard lock(postedMutex_);
        keys.swap(posted_);
      }
      for (int32_t key : keys) {
        HandleKey(program_, key);
        ++keysHandled_;
      }
    }
  }
  void Choose(int32_t item) {
    ASSERT_EQ(program_.menus.current.load(), &program_.menus[kMenuChooseVideo]);
    program_.menus.current.load()->selected = item;
    HandleKey(program_, Action());
  }

  testing::TemporaryHome home_;
  platform::Display display_;
  BuiltinJpegEncoder encoder_;
  TickingMicrophone microphone_;
  SoundCapture sound_{microphone_};
  Program program_;
  AviWriter writer_{sound_, &program_.progress.video};
  ProgramWindow window_{program_, display_};
  std::atomic<uint32_t> freeSpace_{1u << 31};
  int movies_ = 0;
  std::mutex postedMutex_;
  std::deque<int32_t> posted_;
  int keysHandled_ = 0;
};

TEST_F(RecordingThreads, RecordingPausingAndGoingOnWhileSoundArrives) {
  HandleKey(program_, Action());
  ASSERT_EQ(program_.state, CaptureState::kCapturing);
  ASSERT_TRUE(program_.progress.video.soundOn);
  for (int pause = 0; pause < 3; ++pause) {
    Run(400);
    HandleKey(program_, Action());
    ASSERT_EQ(program_.state, CaptureState::kChoosing);
    Run(200);
    Choose(0);  // "Continue record"
    ASSERT_EQ(program_.state, CaptureState::kCapturing);
  }
  Run(400);
  HandleKey(program_, Action());
  Choose(1);  // "Save movie", perhaps while the capture thread writes paused sound
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  const std::string saved = program_.mediaFile.path();
  EXPECT_EQ(testing::DecodeComplaints(saved), "");
  EXPECT_EQ(testing::ProbeStreams(saved).size(), 2u);

  // The next movie runs out of room: the capture thread asks for the pause.
  freeSpace_ = (3u << 20) + 60'000;
  HandleKey(program_, Action());
  ASSERT_EQ(program_.state, CaptureState::kCapturing);
  for (int waited = 0; waited < 30'000 && program_.state == CaptureState::kCapturing; waited += 100) Run(100);
  EXPECT_EQ(program_.state, CaptureState::kChoosing);
  EXPECT_EQ(keysHandled_, 1);
  Choose(1);
  EXPECT_EQ(testing::DecodeComplaints(program_.mediaFile.path()), "");
}

}  // namespace
}  // namespace vizora

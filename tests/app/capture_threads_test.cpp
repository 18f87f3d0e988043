// The capture thread against the user-interface thread: frames of the test picture
// flow through the renderer while settings change, the geometry is recomputed and the
// window goes to the background and back. Run under ThreadSanitizer in ./test.sh.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/activation.h"
#include "capture/screen_backend.h"
#include "platform/tick.h"

// Counts the allocations made while a frame is rendered.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<int> allocations{0};
}  // namespace

// The replacements pair malloc with free, as the language allows; the compiler's
// check for mismatched pairs does not know that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (countingAllocations) ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace vizora {
namespace {

class CaptureThreads : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_TRUE(display_.Open({{240, 320}, 1, false, "threads"}));
    program_.device.modelCode = 15;
    program_.device.largestPhoto = {640, 480};
    program_.device.largestVideo = {352, 288};
    SetScreenLists(program_.settings, false);
    program_.settings.MaxFps.current = 9;  // 25 frames per second
    program_.renderer.screen = &display_;
    program_.services.frameDelivered = [this](const CaptureFrame&, uint32_t) { ++framesSeen_; };
    program_.preview.Resize(240, 320);
    program_.still.Resize(240, 320);
    program_.work.Resize(640, 480);
    SetUpScreenSource({&program_.settings, false, nullptr});
    SetFrameReceiver(&program_);
    program_.camera.SetUp({&ScreenBackendTable(), RenderFrame, false, {0, 0}, Rect{}, nullptr});
    SetFullScreen(window_, true);
    OwnScreen(window_, true);
    program_.renderer.displayMode = kDisplayLive;
    ASSERT_EQ(program_.camera.OpenCamera(), 1);
    program_.camera.RefreshGeometry();
    ASSERT_EQ(program_.camera.StartCapture(), 1);
  }
  void TearDown() override {
    program_.camera.CloseCamera();
    SetFrameReceiver(nullptr);
    SetUpScreenSource({});
    display_.Close();
  }
  // Lets the window's thread show frames while the capture thread draws them.
  void Pump(uint32_t milliseconds) {
    platform::InputEvent event;
    const uint32_t start = platform::TickCount();
    while (platform::TickCount() - start < milliseconds) display_.NextEvent(event, 10);
  }
  platform::Display display_;
  Program program_;
  ProgramWindow window_{program_, display_};
  std::atomic<int> framesSeen_{0};
};

TEST_F(CaptureThreads, SettingChangesAndDeactivationWhileFramesFlow) {
  SettingsTable& settings = program_.settings;
  for (int round = 0; round < 12; ++round) {
    settings.Rotation.current = round % 4;
    settings.PhotoScreen.current = round % 5;
    settings.PixelOrder.current = round % 2;
    settings.Orientation.current = round % 4;
    ApplyOrientation(program_);
    settings.CaptureMode.current = round % 4;
    settings.PhotoZoom.current = round % 3;
    program_.camera.RefreshGeometry();
    if (round % 4 == 3) {
      Deactivate(window_);
      Pump(30);
      Reactivate(window_);
    }
    Pump(40);
  }
  const int before = framesSeen_;
  Pump(300);
  EXPECT_GT(framesSeen_, before) << "frames still flow after all the changes";
}

TEST_F(CaptureThreads, RenderingAFrameAllocatesNothing) {
  program_.camera.CloseCamera();  // only this thread renders now
  program_.services.frameDelivered = nullptr;
  std::vector<uint8_t> frame(320 * 240 * 2, 128);
  SharedCaptureFrame() = CaptureFrame{320, 240, kUyvy422, nullptr};
  RenderFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr);  // warm up
  allocations = 0;
  countingAllocations = true;
  for (int i = 0; i < 10; ++i) RenderFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
  countingAllocations = false;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace vizora

// The capture thread against the user-interface thread: frames of the test picture
// flow through the renderer while settings change, the geometry is recomputed and the
// window goes to the background and back. Run under ThreadSanitizer in ./test.sh.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/activation.h"
#include "capture/camera_controller.h"
#include "capture/screen_backend.h"
#include "core/settings_table.h"
#include "image/preview_renderer.h"
#include "platform/tick.h"

// Counts the allocations made while a frame is rendered.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(size_t size) {
  if (countingAllocations) ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace vizora {
namespace {

std::atomic<int> framesSeen{0};
int32_t CountFrame(uint8_t*) {
  ++framesSeen;
  return 1;
}

class CaptureThreads : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_TRUE(display_.Open({{240, 320}, 1, false, "threads"}));
    Device().modelCode = 15;
    Device().largestPhoto = {640, 480};
    Device().largestVideo = {352, 288};
    Settings().ResetAll();
    SetScreenLists(Settings(), false);
    Settings().MaxFps.current = 9;  // 25 frames per second
    SetScreenTarget(&display_);
    SetRendererHooks({nullptr, CountFrame, nullptr, nullptr});
    PreviewImage().Resize(240, 320);
    StillImage().Resize(240, 320);
    WorkImage().Resize(640, 480);
    Controller().SetUp({&ScreenBackendTable(), RenderFrame, false, {0, 0}, Rect{}, nullptr});
    SetFullScreen(display_, true);
    OwnScreen(true);
    Renderer().displayMode = kDisplayLive;
    ASSERT_EQ(Controller().OpenCamera(), 1);
    Controller().RefreshGeometry();
    ASSERT_EQ(Controller().StartCapture(), 1);
  }
  void TearDown() override {
    Controller().CloseCamera();
    SetScreenTarget(nullptr);
    SetRendererHooks({});
    display_.Close();
  }
  // Lets the window's thread show frames while the capture thread draws them.
  void Pump(uint32_t milliseconds) {
    platform::InputEvent event;
    const uint32_t start = platform::TickCount();
    while (platform::TickCount() - start < milliseconds) display_.NextEvent(event, 10);
  }
  platform::Display display_;
};

TEST_F(CaptureThreads, SettingChangesAndDeactivationWhileFramesFlow) {
  ActivationState state;
  SettingsTable& settings = Settings();
  for (int round = 0; round < 12; ++round) {
    settings.Rotation.current = round % 4;
    settings.PhotoScreen.current = round % 5;
    settings.PixelOrder.current = round % 2;
    settings.Orientation.current = round % 4;
    ApplyOrientation();
    settings.CaptureMode.current = round % 4;
    settings.PhotoZoom.current = round % 3;
    Controller().RefreshGeometry();
    if (round % 4 == 3) {
      Deactivate(state, display_, Controller());
      Pump(30);
      Reactivate(state, display_, Controller());
    }
    Pump(40);
  }
  const int before = framesSeen;
  Pump(300);
  EXPECT_GT(framesSeen, before) << "frames still flow after all the changes";
}

TEST_F(CaptureThreads, RenderingAFrameAllocatesNothing) {
  Controller().CloseCamera();  // only this thread renders now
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

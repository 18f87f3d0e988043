/*
 * Checks what leaving and regaining the foreground does to a running camera. The fixture starts a
 * fake backend whose start and stop functions log their names, takes the screen, then empties the
 * log, so a test sees just the calls its own steps cause. The tests compare that log in order and
 * also look at the renderer and controller state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/activation.h"

namespace vizora {
namespace {

std::vector<std::string> calls;

// The comma expression logs the name, then returns 1 for success. The property and register
// functions below log nothing, so they cannot disturb the exact comparisons.
int32_t Init(int32_t*) { return calls.push_back("Init"), 1; }
int32_t Begin(BeginParams*) { return calls.push_back("Begin"), 1; }
int32_t End() { return calls.push_back("End"), 1; }
int32_t Deinit() { return calls.push_back("Deinit"), 1; }
int32_t SetProperty(int32_t, int32_t) { return 1; }
int32_t GetProperty(int32_t, int32_t*) { return 1; }
int32_t ReadRegister(int32_t, uint16_t*) { return 1; }
int32_t WriteRegister(int32_t, int32_t) { return 1; }
const CaptureBackend kCamera{Init, Begin, End, Deinit, SetProperty, GetProperty, ReadRegister, WriteRegister, nullptr};

class ActivationTest : public testing::Test {
 protected:
  void SetUp() override {
    // SDL reads the driver name when video starts, so it is set before Open; no real screen is
    // needed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(display_.Open({{64, 48}, 1, false, "activation"}));
    controller_.SetUp({&kCamera, nullptr, false, {64, 48}, Rect{}, nullptr});
    controller_.OpenCamera();
    controller_.RefreshGeometry();
    controller_.StartCapture();
    SetFullScreen(window_, true);
    OwnScreen(window_, true);
    calls.clear();
  }
  platform::Display display_;
  Program program_;
  // Holds references to program_ and display_, so it is declared after them.
  ProgramWindow window_{program_, display_};
  CameraController& controller_ = program_.camera;
  const RendererState& renderer_ = program_.renderer;
};

TEST_F(ActivationTest, BackgroundClosesTheCameraAndFrontReopensIt) {
  Deactivate(window_);
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "Deinit"}));
  EXPECT_FALSE(renderer_.screenOwned);
  EXPECT_EQ(renderer_.displayMode, kDisplayBlack);
  EXPECT_EQ(display_.BeginDraw(), nullptr) << "nothing is drawn in the background";
  // The repeat must neither stop the camera twice nor forget that it was running, or the
  // Reactivate below would not reopen it.
  Deactivate(window_);  // a second report of the same change
  EXPECT_EQ(calls.size(), 2u);

  Reactivate(window_);
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "Deinit", "Init", "Begin"}));
  EXPECT_TRUE(controller_.running());
  EXPECT_TRUE(renderer_.screenOwned);
  EXPECT_EQ(renderer_.displayMode, kDisplayLive);
}

TEST_F(ActivationTest, MinimizeKeyKeepsTheCameraRunning) {
  // False leaves the camera on and gives up the screen only; the sleep key test passes true and
  // expects the camera closed.
  MinimizeWindow(window_, false);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(controller_.running());
  EXPECT_FALSE(renderer_.screenOwned);
  Reactivate(window_);
  EXPECT_TRUE(calls.empty()) << "nothing to reopen";

  Deactivate(window_);  // any later deactivation closes again
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "Deinit"}));
}

TEST_F(ActivationTest, SleepKeyClosesTheCamera) {
  MinimizeWindow(window_, true);
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "Deinit"}));
}

TEST_F(ActivationTest, CameraThatWasNotRunningStaysClosed) {
  // The camera is closed before the window goes back, so Deactivate has nothing to close and
  // Reactivate must not open it.
  controller_.CloseCamera();
  calls.clear();
  Deactivate(window_);
  Reactivate(window_);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace vizora

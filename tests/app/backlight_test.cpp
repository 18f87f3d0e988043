// "Always On" holds the screen saver off while Vizora is in front; anything else, and
// losing the user's attention, lets it go.

#include "app/backlight.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/activation.h"
#include "core/settings_table.h"

namespace vizora {
namespace {

class Backlight : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(display_.Open({{64, 48}, 1, false, "backlight"}));
    SaveBacklight(&display_);
  }
  void TearDown() override {
    SaveBacklight(nullptr);
    Settings().ResetAll();
  }
  static bool Lit() { return !SDL_IsScreenSaverEnabled(); }

  platform::Display display_;
};

TEST_F(Backlight, AlwaysOnHoldsTheScreenLitUntilRestored) {
  ApplyBacklight(1);
  EXPECT_TRUE(Lit());
  ApplyBacklight(0);
  EXPECT_FALSE(Lit()) << "Normal gives the desktop's behaviour back at once";
  ApplyBacklight(1);
  RestoreBacklight();
  EXPECT_FALSE(Lit());
}

TEST_F(Backlight, FollowsTheWindowInAndOutOfTheForeground) {
  SettingsTable settings;
  DeviceProfile device;
  CameraController controller{settings, device};
  ActivationState state;
  ApplyBacklight(Value(Settings().Backlight));  // as start-up does, with the default "Always On"
  EXPECT_TRUE(Lit());
  struct Case {
    int32_t backlight;  // index: 0 "Normal", 1 "Always On"
    bool litInFront;
  };
  for (const Case c : {Case{-1, true}, Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.backlight);
    Settings().Backlight.current = c.backlight;
    Deactivate(state, display_, controller);
    EXPECT_FALSE(Lit());
    Reactivate(state, display_, controller);
    EXPECT_EQ(Lit(), c.litInFront);
  }
}

}  // namespace
}  // namespace vizora

// "Always On" holds the screen saver off while Vizora is in front; anything else, and
// losing the user's attention, lets it go.

#include "app/backlight.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/activation.h"

namespace vizora {
namespace {

class Backlight : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(display_.Open({{64, 48}, 1, false, "backlight"}));
    SaveBacklight(window_.backlight, &display_);
  }
  static bool Lit() { return !SDL_IsScreenSaverEnabled(); }

  platform::Display display_;
  Program program_;
  ProgramWindow window_{program_, display_};
};

TEST_F(Backlight, AlwaysOnHoldsTheScreenLitUntilRestored) {
  BacklightKeeper& keeper = window_.backlight;
  ApplyBacklight(keeper, 1);
  EXPECT_TRUE(Lit());
  ApplyBacklight(keeper, 0);
  EXPECT_FALSE(Lit()) << "Normal gives the desktop's behaviour back at once";
  ApplyBacklight(keeper, 1);
  RestoreBacklight(keeper);
  EXPECT_FALSE(Lit());
}

TEST_F(Backlight, FollowsTheWindowInAndOutOfTheForeground) {
  ApplyBacklight(window_.backlight, Value(program_.settings.Backlight));  // as start-up does: "Always On"
  EXPECT_TRUE(Lit());
  struct Case {
    int32_t backlight;  // index: 0 "Normal", 1 "Always On"
    bool litInFront;
  };
  for (const Case c : {Case{-1, true}, Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.backlight);
    program_.settings.Backlight.current = c.backlight;
    Deactivate(window_);
    EXPECT_FALSE(Lit());
    Reactivate(window_);
    EXPECT_EQ(Lit(), c.litInFront);
  }
}

}  // namespace
}  // namespace vizora

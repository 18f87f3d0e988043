/*
 * Runs the overlay pass on small in-memory screens and reads the result back as text, so a test
 * can state which characters stand in which line and in what colour. The fixture holds the state a
 * pass works on: frame data, menus, message, capture progress and blink clock. A test changes some
 * of it, calls Draw and checks the returned screen. The state carries over from one Draw to the
 * next within a test, and a pass also writes to it: a message whose time is up is cleared there.
 */
#include "osd/status_overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "core/model/device_profile.h"
#include "core/model/capture_state.h"
#include "core/model/settings_table.h"
#include "osd/menu_tree.h"
#include "tests/osd/text_grid_reader.h"

namespace vizora {
namespace {

constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kYellow = 0xFFE0;
constexpr uint16_t kBlue = 0x001F;

constexpr int32_t kIdle = static_cast<int32_t>(CaptureState::kIdle);
constexpr int32_t kChoosing = static_cast<int32_t>(CaptureState::kChoosing);
constexpr int32_t kCapturing = static_cast<int32_t>(CaptureState::kCapturing);
constexpr int32_t kAbout = static_cast<int32_t>(CaptureState::kAbout);

// An overlay on a portrait 240x320 screen (30 columns, 20 lines) or a landscape one
// (40 columns, 15 lines).
class StatusOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildMenus(menus_, settings_, DeviceProfile{}, false);
    BindModeMenus(menus_);
    menus_.current = &menus_[kMenuMain];
    frame_.sizeLabel = "640x480";
    frame_.zoomLabel = "100%";
    frame_.modeLabel = " Photo >";
  }

  // One pass on a cleared screen.
  testing::TextScreen& Draw(testing::TextScreen& screen) {
    // Text drawing writes only ink pixels, so without this the characters of an earlier pass would
    // stay and be read back mixed with the new ones.
    screen.Clear();
    DrawOverlayPass(screen.text(), blink_, frame_, menus_, message_, progress_);
    return screen;
  }
  testing::TextScreen& Draw() { return Draw(portrait_); }

  testing::TextScreen portrait_{240, 320};
  testing::TextScreen landscape_{320, 240};
  SettingsTable settings_;
  MenuTree menus_;
  BlinkClock blink_;
  OverlayFrame frame_;
  StatusMessage message_;
  CaptureProgress progress_;
};

TEST_F(StatusOverlayTest, IdleScreenShowsModeZoomSizeAndTheTwoTouchMarks) {
  const testing::TextScreen& screen = Draw();
  // The line fills all 30 columns: 8 for the mode, 14 blanks, 5 for the zoom and the blank after
  // it, then the exit mark in column 27 with its two overhang cells. The last line adds up the
  // same way, 4 + 19 + 7.
  EXPECT_EQ(screen.Line(0), " Photo >" + std::string(14, ' ') + "100% \x7f##") << screen.All();
  EXPECT_EQ(screen.Line(19), " \x80##" + std::string(19, ' ') + "640x480");
}

TEST_F(StatusOverlayTest, TouchMarksFollowTheirRules) {
  const struct {
    const char* name;
    bool smartphone;
    int32_t liveState;
    int32_t snapshot;
    bool menuShown;
    const char* message;
    bool exitMark;
    bool turnMark;
  } cases[] = {
      {"idle", false, kIdle, kIdle, false, nullptr, true, true},
      {"smartphone", true, kIdle, kIdle, false, nullptr, false, false},
      {"menu shown", false, kIdle, kIdle, true, nullptr, true, false},
      {"message shown", false, kIdle, kIdle, false, "Exposure Auto", true, false},
      {"capturing", false, kCapturing, kCapturing, false, nullptr, false, false},
      {"about", false, kAbout, kAbout, false, nullptr, true, false},
  };
  for (const auto& c : cases) {
    // Every field of a case is written each time round, so nothing set for one case leaks into the
    // next.
    frame_.smartphone = c.smartphone;
    frame_.liveState = c.liveState;
    frame_.stateSnapshot = c.snapshot;
    menus_.shown = c.menuShown;
    message_.text = c.message;
    const testing::TextScreen& screen = Draw();
    // A wide mark covers three cells and the exit mark ends at the right edge, so it starts in
    // column 30 - 3 = 27. The turn mark starts in column 1, after a blank.
    EXPECT_EQ(screen.Line(0)[27] == '\x7f', c.exitMark) << c.name << "\n" << screen.All();
    EXPECT_EQ(screen.Line(19)[1] == '\x80', c.turnMark) << c.name << "\n" << screen.All();
  }
}

TEST_F(StatusOverlayTest, MessagesShowUntilTheirTimeIsUp) {
  message_.text = "Exposure Locked";
  message_.start = 1000;
  message_.duration = 2000;
  // 3000 - 1000 is exactly the duration, and the message still shows at that moment; one tick
  // later it has expired.
  frame_.frameTick = 3000;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " Exposure Locked");
  // Column 0 is blank and would read as 0, so the colour is taken where the first letter stands.
  EXPECT_EQ(portrait_.Colour(1, 19), kYellow);
  frame_.frameTick = 3001;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " \x80##            ");
  // The pass that finds the message expired also sets its text to null.
  EXPECT_EQ(message_.text.load(), nullptr);

  message_.text = "Not enough memory";
  message_.duration = 0;  // stays until replaced
  frame_.frameTick = 900000;
  EXPECT_EQ(Draw().Line(19).substr(0, 18), " Not enough memory");

  // Set at start-up, long before the first frame: its time counts from that frame.
  ShowStatusMessageWhenDrawn(message_, "Movie repaired", 4000);
  // The first pass runs at 950000, so with 4000 ticks to live the message is last shown at 954000.
  frame_.frameTick = 950000;
  EXPECT_EQ(Draw().Line(19).substr(0, 15), " Movie repaired");
  frame_.frameTick = 954000;
  EXPECT_EQ(Draw().Line(19).substr(0, 15), " Movie repaired");
  frame_.frameTick = 954001;
  // Time alone doesn't remove the text: it stays set until the next pass notices.
  EXPECT_STREQ(message_.text.load(), "Movie repaired");
  Draw();
  EXPECT_EQ(message_.text.load(), nullptr);
}

// "No camera" stays while idle, gives way to a passing message and to the lines of a
// capture, and comes back after either.
TEST_F(StatusOverlayTest, StandingMessageGivesWayToMessagesAndCaptures) {
  message_.standing = "No camera";
  frame_.frameTick = 5000;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " No camera      ");
  EXPECT_EQ(portrait_.Colour(1, 19), kYellow);

  message_.text = "Exposure Locked";
  message_.start = 5000;
  message_.duration = 2000;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " Exposure Locked");
  // The message ended at 5000 + 2000 = 7000, so this tick is past it.
  frame_.frameTick = 8000;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " No camera      ") << "back once the message's time is up";

  frame_.stateSnapshot = kCapturing;
  frame_.liveState = kCapturing;
  frame_.modeSnapshot = kModeInterval;
  progress_.interval.shotsTaken = 2;
  progress_.interval.framesToAccumulate = 1;
  // The blink is off and last changed at tick 0, so the pass at tick 8000 turns it on and the
  // label is drawn.
  blink_ = {false, 0};
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " Shoots: 2      ") << "a series in progress keeps its line";

  frame_.stateSnapshot = kIdle;
  frame_.liveState = kIdle;
  message_.standing = nullptr;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " \x80##            ") << "cleared: the turn mark is back";
}

TEST_F(StatusOverlayTest, HintAndAboutScreenAreCentredOnWideGrids) {
  frame_.screenRecording = true;
  EXPECT_EQ(Draw(portrait_).Line(4).substr(0, 24), "To start screen capture,");
  EXPECT_EQ(portrait_.Colour(0, 4), kBlue);
  EXPECT_EQ(portrait_.Line(8).substr(0, 17), "run Trovix again.");
  // The block is laid out for 30 columns, so on 40 it moves right by (40 - 30) / 2 = 5.
  EXPECT_EQ(Draw(landscape_).Line(5).substr(5, 22), "press 'Action' button.") << landscape_.All();

  frame_.stateSnapshot = kAbout;
  frame_.liveState = kAbout;
  EXPECT_EQ(Draw(portrait_).Line(1).substr(3, 14), "Marvane Trovix");
  EXPECT_EQ(portrait_.Line(4).substr(3, 13), "Version 1.1b2");
  // The flag also picks the title and version of the About screen. Its column 3 becomes 3 + 5 = 8
  // on the wide grid.
  frame_.screenRecording = false;
  EXPECT_EQ(Draw(landscape_).Line(1).substr(8, 14), "Marvane Vizora") << landscape_.All();
  EXPECT_EQ(landscape_.Line(4).substr(8, 14), "Version 1.14r2");
  EXPECT_EQ(landscape_.Line(14).find("640x480"), std::string::npos) << "the About screen ends the pass";
}

TEST_F(StatusOverlayTest, VideoLineShowsIndicatorLengthAndRate) {
  frame_.modeSnapshot = kModeVideo;
  frame_.stateSnapshot = kCapturing;
  frame_.liveState = kCapturing;
  // 125 frames of 40 ms make 5000 ms, shown as 5s. The length comes from the frames written, the
  // rate from the frames captured since startTick.
  progress_.video.framesWritten = 125;
  progress_.video.frameIntervalMs = 40;
  progress_.video.soundOn = true;
  progress_.video.startTick = 1000;
  progress_.video.framesCaptured = 30;
  frame_.frameTick = 3000;  // 30 frames in 2 s

  blink_ = {false, 2000};  // turns on in this pass
  // This refers to the fixture's portrait screen, so each later Draw() refreshes what it shows.
  testing::TextScreen& screen = Draw();
  EXPECT_EQ(screen.Line(19).substr(0, 10), " Rec    5s") << screen.All();
  EXPECT_EQ(screen.Colour(1, 19), kRed);
  EXPECT_EQ(screen.Line(0).substr(24), "fps:15");

  blink_ = {false, 2900};  // stays off
  progress_.video.soundOn = false;
  progress_.video.framesWritten = 24;
  progress_.video.frameIntervalMs = 1000;
  // 5000 frames in 2 s would be 2500 per second. The display stops at 99, which keeps the label
  // within columns 24 to 29.
  progress_.video.framesCaptured = 5000;
  EXPECT_EQ(Draw().Line(19).substr(0, 12), " nosnd  24s ");
  EXPECT_EQ(screen.Colour(1, 19), kYellow);
  EXPECT_EQ(screen.Line(0).substr(24), "fps:99");

  // A choosing snapshot while the live state is still capturing counts as paused. The length
  // starts in column 8, as it does after the other two indicators.
  frame_.stateSnapshot = kChoosing;
  blink_ = {false, 0};
  EXPECT_EQ(Draw().Line(19).substr(0, 10), " Paused 24") << "paused: the length stays, no fps";
  EXPECT_EQ(screen.Line(0).find("fps"), std::string::npos);

  frame_.stateSnapshot = kCapturing;
  message_.text = "Not enough memory";
  EXPECT_EQ(Draw().Line(19).substr(0, 18), " Not enough memory") << "the message replaces the indicator";
  EXPECT_EQ(screen.Line(0).substr(24), "fps:99") << "but not the rate";
}

TEST_F(StatusOverlayTest, IntervalAndWebcamLines) {
  frame_.stateSnapshot = kCapturing;
  frame_.modeSnapshot = kModeInterval;
  progress_.interval.shotsTaken = 12;
  progress_.interval.framesToAccumulate = 3;
  frame_.frameTick = 1000;
  blink_ = {true, 0};  // turns off
  // The number stands in column 9 whether the label before it is shown or blinked away. The
  // bracketed count appears for 3 frames and is left out for 1.
  EXPECT_EQ(Draw().Line(19).substr(0, 16), "         12 (3) ");
  progress_.interval.framesToAccumulate = 1;
  blink_ = {false, 0};  // turns on
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " Shoots: 12     ");

  frame_.modeSnapshot = kModeWebcam;
  progress_.webcam.attempts = 0;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " Connecting.. 1 ");
  progress_.webcam.connected = true;
  progress_.webcam.bytesSent = 50000;
  progress_.webcam.sendingTimeMs = 1000;
  // 50000 bytes in 1000 ms make 50 thousand bytes per second; units of 1024 would give 48.
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " Webcam 50 kb/s ");
  // With no sending time the rate has to come out as 0 instead of dividing by zero.
  progress_.webcam.sendingTimeMs = 0;
  EXPECT_EQ(Draw().Line(19).substr(0, 16), " Webcam 0 kb/s  ");
}

}  // namespace
}  // namespace vizora

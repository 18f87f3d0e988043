/*
 * Checks the on-screen menus from their structure to their pixels. BuildMenus fills a tree from
 * the settings and the device, BindModeMenus then points the mode-dependent entries at the current
 * capture mode, and DrawMenu paints one node, which the tests read back as text and colours.
 * Hidden items keep their place in a menu's item array, so indexes such as selected count them,
 * while lines on the screen do not. The settings are shared by tree and tests: a value changed in
 * settings_ shows at the next drawing without a rebuild.
 */
#include "osd/menu_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/model/device_profile.h"
#include "core/model/settings_table.h"
#include "tests/osd/text_grid_reader.h"

namespace vizora {
namespace {

constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kPink = 0xF99F;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kPale = 0xFFF0;

std::vector<std::string> VisibleLabels(const MenuNode& node) {
  // A null label marks a hidden item; skipping it here gives the list a user would see.
  std::vector<std::string> labels;
  for (int32_t i = 0; i < node.itemCount; ++i) {
    if (const char* label = node.items[i].label; label != nullptr) labels.emplace_back(label);
  }
  return labels;
}

class MenuTreeTest : public ::testing::Test {
 protected:
  // Eleven values from -5 in steps of 1, standing at index 5, which is the value 0.
  void SetUp() override { SetRange(settings_.Brightness, 11, -5, 1, 5); }
  // Can be called repeatedly on the same tree, as several tests do, so a build must also bring
  // back what an earlier one hid. Binding comes second because it works on the menus just built.
  void Build(bool screenRecording, int32_t model = 1, bool smartphone = false) {
    device_.modelCode = model;
    device_.smartphone = smartphone;
    BuildMenus(tree_, settings_, device_, screenRecording);
    BindModeMenus(tree_);
  }

  SettingsTable settings_;
  DeviceProfile device_;
  MenuTree tree_;
};

TEST_F(MenuTreeTest, HidesWhatTheModeAndDeviceLack) {
  Build(/*trovix=*/true);
  EXPECT_EQ(VisibleLabels(tree_[kMenuMain]), (std::vector<std::string>{"Settings", "Image", "Photo", "About", "Exit"}));
  EXPECT_EQ(VisibleLabels(tree_[kMenuImage]), (std::vector<std::string>{"Format", "Quality", "Back"}));
  EXPECT_EQ(VisibleLabels(tree_[kMenuInterval]), (std::vector<std::string>{"Save To", "Shutter", "Accumulate", "Back"}));
  // Index 2 is "Format": the two items before it are hidden but still counted.
  EXPECT_EQ(tree_[kMenuImage].selected, 2) << "the first visible item is selected";
  EXPECT_EQ(VisibleLabels(tree_[kMenuWebcam]).size(), 3u);

  Build(/*trovix=*/false, /*model=*/1, /*smartphone=*/true);
  const std::vector<std::string> settings = VisibleLabels(tree_[kMenuSettings]);
  EXPECT_EQ(std::count(settings.begin(), settings.end(), "Capt.Method"), 0);
  EXPECT_EQ(VisibleLabels(tree_[kMenuWebcam]), (std::vector<std::string>{"Server", "Back"}));
  EXPECT_EQ(VisibleLabels(tree_[kMenuDefineKeys]).size(), 11u) << "no TouchScreen entry without a touch screen";
  EXPECT_EQ(VisibleLabels(tree_[kMenuAdjust]),
            (std::vector<std::string>{"Brightness", "Contrast", "Saturation", "Hue", "Sharpness", "Back"}));

  // This model has Gamma in the place of Contrast, and no Sharpness.
  Build(false, /*model=*/9);
  EXPECT_EQ(VisibleLabels(tree_[kMenuAdjust]), (std::vector<std::string>{"Brightness", "Gamma", "Saturation", "Hue", "Back"}));
}

TEST_F(MenuTreeTest, ValueColumnFollowsTheLongestLabelWithASetting) {
  Build(false);
  // "Edit Config.txt" and "Reset All Menus" are longer but edit nothing.
  EXPECT_EQ(tree_[kMenuSettings].valueColumn, 11);
  EXPECT_EQ(tree_[kMenuDefineKeys].valueColumn, 11);  // "Brightness+", "TouchScreen"
  // None of the main menu's items edits a setting, so there is no column to line up; an edit mark
  // of -1 means that no value is being edited.
  EXPECT_EQ(tree_[kMenuMain].valueColumn, 0);
  EXPECT_EQ(tree_[kMenuMain].editMark, -1);
  EXPECT_EQ(tree_[kMenuMain].parent, nullptr);
}

TEST_F(MenuTreeTest, NavigationSkipsHeadingsAndHiddenItemsAndWraps) {
  Build(true);
  MenuNode& control = tree_[kMenuControl];
  control.selected = 3;  // "Night Mode"
  // The heading is item 4, so the step goes from 3 straight to 5, and back the same way.
  NextVisibleItem(control);
  EXPECT_EQ(control.selected, 5) << "the ~Exposure heading is never selected";
  PreviousVisibleItem(control);
  EXPECT_EQ(control.selected, 3);
  control.selected = 0;
  PreviousVisibleItem(control);
  EXPECT_EQ(control.selected, 7) << "up from the first item wraps to Back";
  NextVisibleItem(control);
  EXPECT_EQ(control.selected, 0);

  MenuNode& main = tree_[kMenuMain];
  main.selected = kMainMode;
  NextVisibleItem(main);
  EXPECT_EQ(main.selected, kMainAbout) << "Adjust and Control are hidden while recording the screen";
}

TEST_F(MenuTreeTest, ModeMenusFollowTheCaptureMode) {
  Build(false);
  // Photo and interval modes share one size setting, video and webcam the other. The member
  // pointer lets the table name the setting without an object.
  const struct {
    int32_t mode;
    MenuNumber menu;
    const char* label;
    Setting SettingsTable::*size;
  } cases[] = {{kModePhoto, kMenuPhoto, "Photo", &SettingsTable::PhotoSize},
               {kModeVideo, kMenuVideo, "Video", &SettingsTable::VideoSize},
               {kModeInterval, kMenuInterval, "Interval", &SettingsTable::PhotoSize},
               {kModeWebcam, kMenuWebcam, "Webcam", &SettingsTable::VideoSize}};
  for (const auto& c : cases) {
    // Only the binding is repeated after a change of mode; the tree itself is not built again.
    settings_.CaptureMode.current = c.mode;
    BindModeMenus(tree_);
    EXPECT_EQ(ModeMenu(tree_), &tree_[c.menu]);
    EXPECT_STREQ(tree_[kMenuMain].items[kMainMode].label, c.label);
    // Compares addresses, not values: the Image menu must edit the very setting that belongs to
    // the mode.
    EXPECT_EQ(tree_[kMenuImage].items[0].setting, &(settings_.*c.size)) << c.label;
  }
  // The loop ended in webcam mode, so this is the binding for that mode.
  EXPECT_EQ(tree_[kMenuImage].items[4].setting, &settings_.VideoScreen);
}

class MenuDrawingTest : public MenuTreeTest {
 protected:
  testing::TextScreen screen_{240, 320};  // 30 columns, 20 lines
};

TEST_F(MenuDrawingTest, BrowsingShowsTitleMarksAndValuesInTheirColours) {
  Build(false);
  // Gives the setting its list of names, so that its value can be shown as "Auto".
  SetChoices(settings_.Flicker, kFlickerItems, 0);
  MenuNode& control = tree_[kMenuControl];
  control.selected = 5;  // "Preview"
  DrawMenu(screen_.text(), tree_, control, 0);

  EXPECT_EQ(screen_.Line(0).substr(0, 8), " Control");
  EXPECT_EQ(screen_.Colour(1, 0), kGreen);
  // Column 0 holds the selection mark and the label starts at column 1. "Night Mode", 10
  // characters, sets the width, so the colon stands at column 11 and the value at 12.
  EXPECT_EQ(screen_.Line(1).substr(0, 20), " Flicker   :Auto    ") << screen_.All();
  EXPECT_EQ(screen_.Colour(1, 1), kWhite);
  EXPECT_EQ(screen_.Colour(11, 1), kWhite) << "the colon in the item's colour";
  EXPECT_EQ(screen_.Colour(12, 1), kPale);
  EXPECT_EQ(screen_.Line(5).substr(0, 9), " Exposure") << "a heading loses its mark";
  EXPECT_EQ(screen_.Colour(1, 5), kGreen);
  EXPECT_EQ(screen_.Line(6).substr(0, 12), ">Preview   :");
  EXPECT_EQ(screen_.Colour(0, 6), kPink);
  EXPECT_EQ(screen_.Colour(12, 6), kPink) << "the selected item's value is not in the value colour";
  EXPECT_EQ(screen_.Line(8).substr(0, 5), " Back");
  EXPECT_EQ(screen_.Line(9), std::string(30, ' '));
}

TEST_F(MenuDrawingTest, HiddenItemsTakeNoLineAndNumbersShowAsDecimals) {
  Build(true);
  DrawMenu(screen_.text(), tree_, tree_[kMenuMain], 0);
  const std::string all = screen_.All();
  // The first empty line ends the menu, so this compares the whole of it and would reveal a gap
  // left by a hidden item.
  EXPECT_EQ(all.substr(0, all.find("\n\n")), " Main\n>Settings\n Image\n Photo\n About\n Exit");

  // Wipes the earlier menu, so leftovers cannot pass for newly drawn text.
  screen_.Clear();
  Build(false);
  // From 0 three steps down; the label fills the column, so the colon follows it directly.
  Step(settings_.Brightness, -3);
  DrawMenu(screen_.text(), tree_, tree_[kMenuAdjust], 0);
  EXPECT_EQ(screen_.Line(1).substr(0, 14), ">Brightness:-3");
}

TEST_F(MenuDrawingTest, ValueListsScrollToKeepTheCurrentValueOnScreen) {
  Build(false);
  MenuNode& keys = tree_[kMenuDefineKeys];
  keys.selected = 2;  // "Exit": 22 keys
  // Any mark other than -1 puts the menu into editing, and DrawMenu then lists the selected item's
  // values under its label instead of the items.
  keys.editMark = 0;

  settings_.KeyExit.current = 5;  // "Prog1"
  DrawMenu(screen_.text(), tree_, keys, 0);
  EXPECT_EQ(screen_.Line(0).substr(0, 5), " Exit");
  EXPECT_EQ(screen_.Line(1).substr(0, 5), " None") << "starts at the first key while it fits";
  EXPECT_EQ(screen_.Line(6).substr(0, 6), ">Prog1");
  EXPECT_EQ(screen_.Colour(1, 6), kPink);
  EXPECT_EQ(screen_.Colour(1, 7), kPale);

  screen_.Clear();
  // 20 lines less the title leave room for 19 values. To show index 21 on the last line, the list
  // has to start at 21 - 18 = 3.
  settings_.KeyExit.current = 21;  // "Digit 9"
  DrawMenu(screen_.text(), tree_, keys, 0);
  EXPECT_EQ(screen_.Line(1).substr(0, 6), " VolUp") << "index 3 first";
  EXPECT_EQ(screen_.Line(19).substr(0, 8), ">Digit 9") << screen_.All();
}

TEST_F(MenuDrawingTest, EditingTheScreenModeShowsTheConversionTime) {
  Build(false);
  SetScreenLists(settings_, false);
  MenuNode& image = tree_[kMenuImage];
  image.selected = 4;
  image.editMark = 0;
  // The last argument is the conversion time in milliseconds, shown beside the title.
  DrawMenu(screen_.text(), tree_, image, 12);
  EXPECT_EQ(screen_.Line(0).substr(0, 12), " Screen 12ms");

  screen_.Clear();
  // The same time is passed again, so its absence here depends on the item being edited, not on
  // the number.
  image.selected = 3;  // "Quality": no time
  DrawMenu(screen_.text(), tree_, image, 12);
  EXPECT_EQ(screen_.Line(0).substr(0, 10), " Quality  ");
}

}  // namespace
}  // namespace vizora

/*
 * Pins down the settings table: what a fresh one holds, how a choice is moved, and what the
 * start-up functions fill in. A record keeps a current index, where -1 stands for the default, and
 * EffectiveIndex resolves that before a label is looked up. Step and Toggle move the index, the
 * Set functions supply lists and defaults, and ResetAll goes back to the defaults then in force.
 * Each test builds its own table, so none depends on another.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/model/settings_table.h"

namespace vizora {
namespace {

// The defaults users see on a fresh start, by storage number: the order is what the
// stored list relies on, the values are what the capture code reads.
struct DefaultCase {
  int number;
  const char* label;
  int32_t value;
};

TEST(SettingsTable, FreshTableHoldsTheDefaultChoicesInStorageOrder) {
  SettingsTable table;
  const DefaultCase cases[] = {
      {0, "Standard", 0},        {15, " Photo >", 0},     {16, "JPG 422", 2},    {19, "AVI (MJPG 420)", 1},
      {22, "On", 1},             {23, "Always On", 1},    {24, "Sound On", 1},   {25, "25", 40},
      {26, "Off", 0},            {28, "Full", 3},         {29, "Small", 4},      {30, "85%", 85},
      {31, "75%", 75},           {34, "4 sec", 4000},     {35, "Auto", 0},       {40, "1 frame", 0},
      {41, "None", 0},           {44, "Prog3", 195},      {45, "Back", 27},      {51, "Switch Menu", 1},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.number);
    const Setting& setting = table.At(c.number);
    ASSERT_NE(setting.items.load(), nullptr);
    EXPECT_EQ(setting.current, -1);
    // The label is found through EffectiveIndex and the number through Value, so the two must
    // settle on the same choice, here the default since current is -1.
    EXPECT_EQ(std::string(setting.items.load()[EffectiveIndex(setting)].label), c.label);
    EXPECT_EQ(Value(setting), c.value);
  }
  // Access by number and by name must reach the same object, so addresses are compared, not
  // contents. Valid numbers end at 51.
  EXPECT_EQ(&table.At(0), &table.ScreenCaptureMethod);
  EXPECT_EQ(&table.At(27), &table.Orientation);
  EXPECT_EQ(&table.At(51), &table.TouchScreen);
  EXPECT_THROW(table.At(52), std::out_of_range);
}

TEST(SettingsTable, RecordsFilledAtStartUpHaveNoChoicesBefore) {
  SettingsTable table;
  for (const Setting* setting : {&table.Flashlight, &table.Gamma, &table.Brightness, &table.PhotoSize,
                                 &table.PhotoSaveTo, &table.VideoZoom}) {
    EXPECT_EQ(setting->count, 0);
  }
}

TEST(Setting, StepClampsAtBothEndsAndReportsOnlyRealChanges) {
  SettingsTable table;
  Setting& quality = table.PhotoQuality;  // ten choices, default 7
  EXPECT_TRUE(Step(quality, +2));
  EXPECT_EQ(EffectiveIndex(quality), 9);
  EXPECT_FALSE(Step(quality, +1)) << "stepping past the end stays there";
  EXPECT_EQ(EffectiveIndex(quality), 9);
  EXPECT_TRUE(Step(quality, -100));
  EXPECT_EQ(EffectiveIndex(quality), 0);
  EXPECT_FALSE(Step(quality, -1));
  EXPECT_EQ(quality.current, 0);

  EXPECT_TRUE(Step(quality, 0)) << "delta 0 returns to the default";
  EXPECT_EQ(quality.current, -1);
  quality.current = 7;  // chosen explicitly, equal to the default
  // Step reports a change of the effective index: going from 0 to 7 was one, while going from an
  // explicit 7 to the default 7 is not, although current does become -1.
  EXPECT_FALSE(Step(quality, 0));
  EXPECT_EQ(quality.current, -1);
}

TEST(Setting, StepOnAnEmptyRecordLeavesItAtTheDefault) {
  SettingsTable table;
  // With a count of 0 there is no index to clamp to, so current must stay -1 in both directions.
  EXPECT_FALSE(Step(table.Gamma, +1));
  EXPECT_EQ(table.Gamma.current, -1);
  EXPECT_FALSE(Step(table.Gamma, -1));
  EXPECT_EQ(table.Gamma.current, -1);
}

TEST(Setting, ArithmeticRecordsComputeTheirValue) {
  SettingsTable table;
  // The value is the first one plus index times step: 0 + 8 * 15 = 120 at the default index 8, and
  // 0 + 9 * 15 = 135 one step on.
  SetRange(table.Brightness, 18, 0, 15, 8);
  EXPECT_EQ(Value(table.Brightness), 120);
  EXPECT_TRUE(Step(table.Brightness, +1));
  EXPECT_EQ(Value(table.Brightness), 135);
}

TEST(Setting, ToggleFlipsBetweenTheFirstTwoChoicesOnly) {
  SettingsTable table;
  Toggle(table.Wysiwyg);
  EXPECT_EQ(Value(table.Wysiwyg), 1);
  Toggle(table.Wysiwyg);
  EXPECT_EQ(Value(table.Wysiwyg), 0);

  table.PhotoQuality.current = 5;  // any index but 0 goes to 0
  Toggle(table.PhotoQuality);
  EXPECT_EQ(table.PhotoQuality.current, 0);

  static const std::array<SettingItem, 1> single{{{"Only", 7}}};
  SetChoices(table.Flashlight, single, 0);
  Toggle(table.Flashlight);
  EXPECT_EQ(table.Flashlight.current, -1) << "a one-item list has nothing to toggle to";
  Toggle(table.Gamma);
  EXPECT_EQ(table.Gamma.current, -1);
}

TEST(SettingsTable, ScreenRecordingRunsAtTenFramesPerSecond) {
  SettingsTable table;
  // The value is the time per frame in milliseconds: 1000 / 40 is 25 frames per second and 1000 /
  // 100 is 10.
  EXPECT_EQ(Value(table.MaxFps), 40);
  SetScreenRecordingDefaults(table);
  EXPECT_EQ(Value(table.MaxFps), 100);
}

TEST(SettingsTable, SaveToDefaultsToTheFirstCardWhenThereIsOne) {
  SettingsTable table;
  static const std::array<SettingItem, 3> locations{{{"Home", 0}, {"Card 1", 1}, {"Card 2", 2}}};
  // The count decides how much of the array is offered: with 1 only Home exists and is the
  // default, with 3 the default moves to index 1.
  SetSaveToLocations(table, locations.data(), 1);
  EXPECT_EQ(EffectiveIndex(table.PhotoSaveTo), 0);
  SetSaveToLocations(table, locations.data(), 3);
  EXPECT_EQ(EffectiveIndex(table.PhotoSaveTo), 1);
  EXPECT_EQ(EffectiveIndex(table.VideoSaveTo), 1);
  EXPECT_EQ(table.VideoSaveTo.count, 3);
}

TEST(SettingsTable, ScreenListsFollowTheProcessor) {
  SettingsTable table;
  SetScreenLists(table, true);
  EXPECT_EQ(table.PhotoScreen.count, 3);
  EXPECT_EQ(Value(table.PhotoScreen), 5);
  EXPECT_EQ(Value(table.VideoScreen), 5);
  SetScreenLists(table, false);
  EXPECT_EQ(Value(table.PhotoScreen), 3);
  EXPECT_EQ(Value(table.VideoScreen), 4);
}

TEST(SettingsTable, ResetAllReturnsEveryRecordToItsDefaultIncludingRunTimeOnes) {
  SettingsTable table;
  SetDeviceDefaults(table, 1, 2, 1);
  SetRange(table.Brightness, 9, 1, 1, 4);
  // Step moves a record only where a further choice exists; an empty record, or one already at its
  // last choice, stays put.
  for (int number = 0; number < SettingsTable::kCount; ++number) Step(table.At(number), +1);
  table.ResetAll();
  for (int number = 0; number < SettingsTable::kCount; ++number) {
    EXPECT_EQ(EffectiveIndex(table.At(number)), table.At(number).defaultIndex) << number;
  }
  EXPECT_EQ(Value(table.Orientation), 1);
  EXPECT_EQ(Value(table.Rotation), 2);
  // 1 + 4 * 1 = 5 shows that the reset returns to the default given by SetRange, not to the empty
  // record of a fresh table.
  EXPECT_EQ(Value(table.Brightness), 5);
}

TEST(SettingsTable, PhotoAndIntervalAreStillModes) {
  SettingsTable table;
  const bool expected[] = {true, false, true, false};
  for (int mode = 0; mode < 4; ++mode) {
    table.CaptureMode.current = mode;
    EXPECT_EQ(table.IsStillMode(), expected[mode]) << mode;
  }
}

TEST(SettingsTable, WebcamServerOffersTheConfiguredHost) {
  SettingsTable table;
  static const char host[] = "studio.local";
  SetWebcamHostLabel(table, host);
  table.WebcamServer.current = 1;
  EXPECT_STREQ(table.WebcamServer.items.load()[1].label, "studio.local");
  EXPECT_EQ(Value(table.WebcamServer), 1);
}

}  // namespace
}  // namespace vizora

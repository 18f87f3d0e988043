/*
 * Checks, without any camera, how the program's picture settings become V4L2 control writes. Two
 * helper tables, one like a USB webcam's and one like a phone camera's, take the place of the
 * device; the mapping functions look up what a table offers and answer with the writes to make or
 * with a refusal. A PictureState is carried from call to call, so that night mode set through
 * PropertyWrites still shows in a later ExposureWrites. The scaling tests work on single controls,
 * in both directions.
 */
#include "capture/v4l2/property_mapping.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <vector>
#include <ostream>

namespace vizora::v4l2 {
namespace {

ControlInfo Integer(uint32_t id, int32_t minimum, int32_t maximum, int32_t defaultValue, int32_t step = 1) {
  ControlInfo control;
  control.id = id;
  control.type = V4L2_CTRL_TYPE_INTEGER;
  control.minimum = minimum;
  control.maximum = maximum;
  control.step = step;
  control.defaultValue = defaultValue;
  return control;
}

// `items` must be ascending and not empty: its last entry is taken as the maximum, and that has to
// happen before the list is moved away. The minimum stays 0 even for a list such as {1, 3}, so
// gaps show only in menuItems.
ControlInfo Menu(uint32_t id, std::vector<int32_t> items, int32_t type = V4L2_CTRL_TYPE_MENU) {
  ControlInfo control;
  control.id = id;
  control.type = type;
  control.minimum = 0;
  control.maximum = items.back();
  control.menuItems = std::move(items);
  return control;
}

// What a USB webcam reports.
ControlTable Webcam() {
  // What is left out matters as much: there is no automatic flicker item (3) and no contrast,
  // effect, scene or torch control, and the webcam cases that expect a refusal or a fallback rest
  // on that.
  ControlTable table;
  table.Add(Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0));
  table.Add(Integer(V4L2_CID_SATURATION, 0, 128, 64));
  table.Add(Integer(V4L2_CID_HUE, -40, 40, 0));
  table.Add(Integer(V4L2_CID_GAMMA, 72, 500, 100));
  table.Add(Integer(V4L2_CID_SHARPNESS, 0, 6, 3));
  table.Add(Menu(V4L2_CID_POWER_LINE_FREQUENCY, {0, 1, 2}));
  table.Add(Integer(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1));
  table.Add(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 4600, 10));
  // Items 1 and 3 are manual and aperture priority. Item 0, fully automatic, is missing, so the
  // automatic modes have to settle for aperture priority.
  table.Add(Menu(V4L2_CID_EXPOSURE_AUTO, {1, 3}));
  table.Add(Integer(V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 250));
  table.Add(Integer(V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0, 1, 0));
  return table;
}

// What a phone camera's driver reports: named light sources and scenes, effects,
// an exposure lock and a torch; no hue, no contrast.
ControlTable Phone() {
  ControlTable table;
  table.Add(Integer(V4L2_CID_BRIGHTNESS, 0, 255, 120, 15));
  table.Add(Menu(V4L2_CID_POWER_LINE_FREQUENCY, {0, 1, 2, 3}));
  // Automatic, incandescent and daylight; fluorescent (3) is left out, so asking for it must be
  // refused.
  table.Add(Menu(V4L2_CID_AUTO_N_PRESET_WHITE_BALANCE, {1, 2, 6}));
  table.Add(Menu(V4L2_CID_COLORFX, {0, 1, 2, 3, 6}));
  table.Add(Menu(V4L2_CID_SCENE_MODE, {0, 8}));
  table.Add(Menu(V4L2_CID_EXPOSURE_AUTO, {0, 1}));
  // Three lock bits, 7 together: exposure, white balance and focus. Integer fills in the range,
  // and the type is set right afterwards.
  ControlInfo lock = Integer(V4L2_CID_3A_LOCK, 0, 7, 0);
  lock.type = V4L2_CTRL_TYPE_BITMASK;
  table.Add(lock);
  table.Add(Menu(V4L2_CID_FLASH_LED_MODE, {0, 1, 2}));
  return table;
}

TEST(PropertyScaling, MeetsAtTheDefaultsAndCoversTheRange) {
  struct Case {
    int32_t id;
    ControlInfo control;
    int32_t value;
    int32_t expected;
  };
  // Each side of the default is a straight line of its own. Brightness 3 is halfway from 1 to 5,
  // so halfway from -64 to 0: -32. Sharpness 8 is halfway from 1 to 15: 3 + 3 / 2 = 4.5, rounded
  // to 5. On the control with step 15, brightness 6 is a quarter of the way from 5 to 9: 120 + 135
  // / 4 = 153.75, which lands on 150, the nearest step.
  const Case cases[] = {
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0), 1, -64},
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0), 5, 0},
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0), 9, 64},
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0), 3, -32},
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0), 0, -64},   // below the range: clamped
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0), 120, 64},  // the model 5 probe value
      // Saturation's default is its fourth value, the camera's the middle of its range.
      {kSaturation, Integer(V4L2_CID_SATURATION, 0, 128, 64), 4, 64},
      {kSaturation, Integer(V4L2_CID_SATURATION, 0, 128, 64), 1, 0},
      {kSaturation, Integer(V4L2_CID_SATURATION, 0, 128, 64), 6, 90},
      // Sharpness starts at its lowest value: the lower half of the camera's range is
      // out of reach, and the default stays the camera's.
      {kSharpness, Integer(V4L2_CID_SHARPNESS, 0, 6, 3), 1, 3},
      {kSharpness, Integer(V4L2_CID_SHARPNESS, 0, 6, 3), 8, 5},
      {kSharpness, Integer(V4L2_CID_SHARPNESS, 0, 6, 3), 15, 6},
      {kHue, Integer(V4L2_CID_HUE, -40, 40, 0), 8, 40},
      // Onto the control's steps.
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, 0, 255, 120, 15), 6, 150},
      {kBrightness, Integer(V4L2_CID_BRIGHTNESS, 0, 255, 120, 15), 9, 255},
  };
  for (const Case& c : cases) {
    const PropertyRange range = *NumericPropertyRange(c.id);
    EXPECT_EQ(ToControlValue(c.value, range, c.control), c.expected) << "property " << c.id << " value " << c.value;
  }
}

TEST(PropertyScaling, EveryProgramValueReadsBackAsItself) {
  const ControlInfo controls[] = {Integer(V4L2_CID_BRIGHTNESS, -64, 64, 0), Integer(V4L2_CID_SATURATION, 0, 128, 64),
                                  Integer(V4L2_CID_HUE, -40, 40, 0), Integer(V4L2_CID_GAMMA, 72, 500, 100)};
  // Sharpness could not join this list with a control like the webcam's: its 15 values share the
  // four raw values 3 to 6 there, so several of them would read back alike.
  for (int32_t id : {kBrightness, kSaturation, kHue, kContrast, kGamma}) {
    const PropertyRange range = *NumericPropertyRange(id);
    for (const ControlInfo& control : controls) {
      for (int32_t value = range.low; value <= range.high; ++value) {
        EXPECT_EQ(FromControlValue(ToControlValue(value, range, control), range, control), value)
            << "property " << id << " on control " << control.id;
      }
    }
  }
}

// `expected` is compared in order, so a row also fixes the sequence of the writes, such as
// automatic white balance off before the temperature is set.
struct WriteCase {
  const char* name;
  bool phone;
  int32_t id;
  int32_t value;
  std::vector<ControlWrite> expected;  // empty: refused
};
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class PropertyWritesTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PropertyWritesTest, NearestControlOrRefused) {
  const WriteCase& c = GetParam();
  const ControlTable controls = c.phone ? Phone() : Webcam();
  PictureState state;
  // Starts with a stray entry, so the comparison fails unless PropertyWrites replaces the
  // contents, and leaves the list empty when it refuses.
  std::vector<ControlWrite> writes = {{1, 1}};
  EXPECT_EQ(PropertyWrites(c.id, c.value, controls, state, writes), !c.expected.empty());
  EXPECT_EQ(writes, c.expected);
}

// Effects and night mode share one property, so on the phone each takes back the other: Cool also
// sets the scene to none, NightScene the colour effect. The webcam has neither control: night
// falls back on the exposure priority, while grayscale has nothing to fall back on and is refused.
// Gamma 5 gives 300, halfway between the camera's default 100 and its maximum 500.
INSTANTIATE_TEST_SUITE_P(
    Properties, PropertyWritesTest,
    ::testing::Values(
        WriteCase{"Flicker50", false, kFlicker, kFlicker50Hz, {{V4L2_CID_POWER_LINE_FREQUENCY, 1}}},
        WriteCase{"Flicker60", false, kFlicker, kFlicker60Hz, {{V4L2_CID_POWER_LINE_FREQUENCY, 2}}},
        WriteCase{"FlickerAutoMissing", false, kFlicker, kFlickerAuto, {}},
        WriteCase{"FlickerAuto", true, kFlicker, kFlickerAuto, {{V4L2_CID_POWER_LINE_FREQUENCY, 3}}},
        WriteCase{"FlickerUnknownValue", false, kFlicker, 3, {}},
        WriteCase{"AmbienceAuto", false, kAmbience, kAmbienceAuto, {{V4L2_CID_AUTO_WHITE_BALANCE, 1}}},
        WriteCase{"AmbienceIncandescent",
                  false,
                  kAmbience,
                  kAmbienceIncandescent,
                  {{V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800}}},
        WriteCase{"AmbienceDaylightPreset",
                  true,
                  kAmbience,
                  kAmbienceDaylight,
                  {{V4L2_CID_AUTO_N_PRESET_WHITE_BALANCE, V4L2_WHITE_BALANCE_DAYLIGHT}}},
        WriteCase{"AmbienceFluorescentMissing", true, kAmbience, kAmbienceFluorescent, {}},
        WriteCase{"HueMissing", true, kHue, 5, {}},
        WriteCase{"ContrastMissing", false, kContrast, 5, {}},
        WriteCase{"Gamma", false, kGamma, 5, {{V4L2_CID_GAMMA, 300}}},
        WriteCase{"UnknownProperty", false, 3, 1, {}},
        WriteCase{"EffectMissing", false, kEffect, kEffectGrayscale, {}},
        WriteCase{"NightOnWebcam", false, kEffect, kNightOn, {{V4L2_CID_EXPOSURE_AUTO_PRIORITY, 1}}},
        WriteCase{"NormalOnWebcam", false, kEffect, kEffectNormal, {{V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0}}},
        WriteCase{"Cool",
                  true,
                  kEffect,
                  kEffectCool,
                  {{V4L2_CID_COLORFX, V4L2_COLORFX_SKY_BLUE}, {V4L2_CID_SCENE_MODE, V4L2_SCENE_MODE_NONE}}},
        WriteCase{"NightScene",
                  true,
                  kEffect,
                  kNightOn,
                  {{V4L2_CID_COLORFX, V4L2_COLORFX_NONE}, {V4L2_CID_SCENE_MODE, V4L2_SCENE_MODE_NIGHT}}},
        WriteCase{"EffectUnknownValue", true, kEffect, 32, {}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(ExposureWrites, ModesOnAWebcam) {
  const ControlTable webcam = Webcam();
  PictureState state;
  using W = std::vector<ControlWrite>;
  // The 321 differs from the control's default of 250, so the locked case below passes only with
  // the time handed in; the automatic modes do not write it.
  EXPECT_EQ(ExposureWrites(kExposureAuto, state, webcam, 321),
            (W{{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}, {V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0}}));
  EXPECT_EQ(ExposureWrites(kExposureAutoNight, state, webcam, 321),
            (W{{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}, {V4L2_CID_EXPOSURE_AUTO_PRIORITY, 1}}));
  // Locked: manual at the time the automatic exposure had reached.
  EXPECT_EQ(ExposureWrites(kExposureLocked, state, webcam, 321),
            (W{{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}, {V4L2_CID_EXPOSURE_ABSOLUTE, 321}}));
  // Night mode keeps the slower frame rate in the automatic mode too.
  std::vector<ControlWrite> writes;
  // What counts here is the change to `state`; `writes` is not looked at.
  ASSERT_TRUE(PropertyWrites(kEffect, kNightOn, webcam, state, writes));
  EXPECT_EQ(ExposureWrites(kExposureAuto, state, webcam, 321),
            (W{{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}, {V4L2_CID_EXPOSURE_AUTO_PRIORITY, 1}}));
}

TEST(ExposureWrites, LockAndTorchOnAPhone) {
  const ControlTable phone = Phone();
  PictureState state;
  using W = std::vector<ControlWrite>;
  // The phone has no exposure time control, hence the nullopt; the lock bit alone holds the
  // exposure.
  EXPECT_EQ(ExposureWrites(kExposureLocked, state, phone, std::nullopt), (W{{V4L2_CID_3A_LOCK, V4L2_LOCK_EXPOSURE}}));
  // Automatic has to clear the lock as well, or the exposure would stay frozen after a locked
  // capture. No priority write appears, as the phone has no such control.
  EXPECT_EQ(ExposureWrites(kExposureAuto, state, phone, std::nullopt),
            (W{{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO}, {V4L2_CID_3A_LOCK, 0}}));
  EXPECT_EQ(TorchWrite(true, phone), (ControlWrite{V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_TORCH}));
  EXPECT_EQ(TorchWrite(false, phone), (ControlWrite{V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_NONE}));
  EXPECT_FALSE(TorchWrite(true, Webcam()));
}

}  // namespace
}  // namespace vizora::v4l2

/*
 * Builds the lists of labelled values and ties them to the setting records with their default
 * indexes. Choices and defaults are positions in a list, not the values behind them: PhotoFormat
 * defaults to index 1, which is the JPG 422 entry with value 2. A second table of member pointers
 * gives each record a number, so named members can also be reached in a loop. Records the
 * constructor leaves without choices read as 0 until start-up fills them. The start-up functions
 * at the end replace lists, labels or defaults and leave the current index alone.
 */
#include "core/model/settings_table.h"

#include <array>

namespace vizora {

// A const object at namespace scope is normally private to its source file; the extern
// declarations in the header are what make the lists down to kBindableKeys visible elsewhere.
// Records keep a pointer to a list rather than a copy, so the lists have to be static data.
const std::array<SettingItem, 2> kFlashlightItems{{{"Off", 0}, {"On", 1}}};
const std::array<SettingItem, 2> kSensorItems{{{"Main", 1}, {"Front", 2}}};
const std::array<SettingItem, 3> kFlickerItems{{{"Auto", 1}, {"50hz", 2}, {"60hz", 4}}};
const std::array<SettingItem, 4> kAmbienceItems{{{"Auto", 1}, {"Daylight", 2}, {"Incandescen", 4}, {"Fluorescent", 8}}};
const std::array<SettingItem, 2> kNightModeItems{{{"Off", 1}, {"On", 128}}};
const std::array<SettingItem, 3> kExposureItems{{{"Auto", 2}, {"Locked", 4}, {"Auto(Night)", 6}}};
const std::array<SettingItem, 5> kAspectItems{{{"4:3", 0}, {"3:4", 1}, {"16:9", 2}, {"9:16", 3}, {"1:1", 4}}};
// Position and value differ here: index 1 is Small, with value 4. Code that draws must go through
// Value, and reordering the entries would change what an index stored by an earlier run selects.
const std::array<SettingItem, 5> kScreenItems{{{"Full", 3}, {"Small", 4}, {"Gray", 1}, {"Gray Small", 2}, {"Null", 0}}};
// Shorter than kScreenItems: an index of 3 or 4 chosen from that list lies past the end of this
// one, and Value then returns 0, the same as Null.
const std::array<SettingItem, 3> kPxa27xScreenItems{{{"Full", 5}, {"Small", 6}, {"Null", 0}}};

// The kKey constants further down are positions in this list, so an entry inserted before Back
// means adjusting them as well.
const std::array<SettingItem, 22> kBindableKeys{{
    {"None", 0},      {"Green", 114},   {"Red", 115},     {"VolUp", 117},   {"VolDown", 118},  {"Prog1", 193},
    {"Prog2", 194},   {"Prog3", 195},   {"Prog4", 196},   {"Star(*)", 119}, {"Sharp(#)", 120}, {"Back", 27},
    {"Digit 0", 48},  {"Digit 1", 49},  {"Digit 2", 50},  {"Digit 3", 51},  {"Digit 4", 52},   {"Digit 5", 53},
    {"Digit 6", 54},  {"Digit 7", 55},  {"Digit 8", 56},  {"Digit 9", 57},
}};

namespace {

// Index of the bindable key with this label.
constexpr int32_t kKeyNone = 0;
// Counted from 0: None is 0, Prog1 is 5, so Prog3 is 7 and yields key value 195.
constexpr int32_t kKeyProg3 = 7;
// The entry with value 27.
constexpr int32_t kKeyBack = 11;

const std::array<SettingItem, 2> kCaptureMethodItems{{{"Standard", 0}, {"Advanced", 1}}};
// Position and value must stay equal and match CaptureModeValue, because IsStillMode and the
// renderer compare the index itself with those constants. The arrows fit the clamping of Step:
// nothing comes before Photo or after Webcam.
const std::array<SettingItem, 4> kCaptureModeItems{{{" Photo >", 0}, {"< Video >", 1}, {"< Interval >", 2}, {"< Webcam", 3}}};
// The list order differs from the value order: 4:2:2 is offered first.
const std::array<SettingItem, 4> kPhotoFormatItems{{{"BMP", 0}, {"JPG 422", 2}, {"JPG 420", 1}, {"JPG Gray", 4}}};
// Uses the same values as the photo formats but in another order, so default index 1 means 4:2:0
// for movies and 4:2:2 for photos.
const std::array<SettingItem, 3> kVideoFormatItems{{{"AVI (MJPG 422)", 2}, {"AVI (MJPG 420)", 1}, {"AVI (MJPG Gray)", 4}}};
// On comes first, so index 0 means on here and the value is the opposite of the index. Test such a
// record with Value, not with EffectiveIndex.
const std::array<SettingItem, 2> kOnOffItems{{{"On", 1}, {"Off", 0}}};
const std::array<SettingItem, 2> kBacklightItems{{{"Normal", 0}, {"Always On", 1}}};
const std::array<SettingItem, 2> kShutterItems{{{"Sound On", 1}, {"Sound Off", 0}}};
// Milliseconds per frame; "3" is 332 rather than 333.
const std::array<SettingItem, 10> kMaxFpsItems{{{"1", 1000}, {"2", 500}, {"3", 332}, {"4", 250}, {"5", 200},
                                               {"10", 100}, {"12", 80}, {"15", 66}, {"20", 50}, {"25", 40}}};
const std::array<SettingItem, 2> kOffOnItems{{{"Off", 0}, {"On", 1}}};
const std::array<SettingItem, 4> kOrientationItems{{{"Landscape L", 0}, {"Portrait", 1}, {"Landscape R", 2}, {"Portrait R", 3}}};
// Shared by both quality records, each with its own default: index 7 gives photos 85 and index 5
// gives movies 75.
const std::array<SettingItem, 10> kQualityItems{{{"25%", 25}, {"30%", 30}, {"45%", 45}, {"55%", 55}, {"65%", 65},
                                                {"75%", 75}, {"80%", 80}, {"85%", 85}, {"90%", 90}, {"100%", 100}}};
const std::array<SettingItem, 2> kPixelOrderItems{{{"Normal", 0}, {"Reversed", 1}}};
const std::array<SettingItem, 4> kRotationItems{{{"None", 0}, {"90L", 1}, {"180", 2}, {"90R", 3}}};
// "0 sec" is 1 ms: a delay of 0 would mean "no delay set".
const std::array<SettingItem, 14> kIntervalDelayItems{{{"0 sec", 1},         {"1 sec", 1000},     {"2 sec", 2000},
                                                      {"3 sec", 3000},      {"4 sec", 4000},     {"5 sec", 5000},
                                                      {"10 sec", 10000},    {"20 sec", 20000},   {"30 sec", 30000},
                                                      {"1 min", 60000},     {"2 min", 120000},   {"3 min", 180000},
                                                      {"5 min", 300000},    {"10 min", 600000}}};
// Base-2 logarithm of the number of frames averaged into one shot.
const std::array<SettingItem, 9> kAccumulateItems{{{"1 frame", 0},   {"2 frames", 1},  {"4 frames", 2},
                                                  {"8 frames", 3},   {"16 frames", 4}, {"32 frames", 5},
                                                  {"64 frames", 6},  {"128 frames", 7}, {"256 frames", 8}}};
const std::array<SettingItem, 3> kTouchScreenItems{{{"Disable", 0}, {"Switch Menu", 1}, {"Make Photo", 2}}};

using Member = Setting SettingsTable::*;
// A record's position here is its number for At and its place in storage, so moving an entry makes
// indexes saved earlier land in other records. The array type fixes the size at kCount: too many
// entries fail to compile, but too few compile and leave null member pointers at the end.
constexpr std::array<Member, SettingsTable::kCount> kOrder{
    &SettingsTable::ScreenCaptureMethod, &SettingsTable::Flashlight,       &SettingsTable::Sensor,
    &SettingsTable::Gamma,               &SettingsTable::Brightness,       &SettingsTable::Contrast,
    &SettingsTable::Saturation,          &SettingsTable::Hue,              &SettingsTable::Sharpness,
    &SettingsTable::Flicker,             &SettingsTable::Ambience,         &SettingsTable::NightMode,
    &SettingsTable::Effect,              &SettingsTable::PreviewExposure,  &SettingsTable::SnapshotExposure,
    &SettingsTable::CaptureMode,         &SettingsTable::PhotoFormat,      &SettingsTable::PhotoSize,
    &SettingsTable::PhotoSaveTo,         &SettingsTable::VideoFormat,      &SettingsTable::VideoSize,
    &SettingsTable::VideoSaveTo,         &SettingsTable::VideoSound,       &SettingsTable::Backlight,
    &SettingsTable::ShutterSound,        &SettingsTable::MaxFps,           &SettingsTable::Wysiwyg,
    &SettingsTable::Orientation,         &SettingsTable::PhotoScreen,      &SettingsTable::VideoScreen,
    &SettingsTable::PhotoQuality,        &SettingsTable::VideoQuality,     &SettingsTable::PixelOrder,
    &SettingsTable::Rotation,            &SettingsTable::IntervalDelay,    &SettingsTable::WebcamServer,
    &SettingsTable::VideoAspect,         &SettingsTable::PhotoAspect,      &SettingsTable::VideoZoom,
    &SettingsTable::PhotoZoom,           &SettingsTable::Accumulate,       &SettingsTable::KeyMinimize,
    &SettingsTable::KeySleep,            &SettingsTable::KeyExit,          &SettingsTable::KeySnapshot,
    &SettingsTable::KeyMenuPrev,         &SettingsTable::KeyBrightnessUp,  &SettingsTable::KeyBrightnessDown,
    &SettingsTable::KeyExposure,         &SettingsTable::KeyNightMode,     &SettingsTable::KeyWysiwyg,
    &SettingsTable::TouchScreen,
};

}  // namespace

// Records marked "run time" keep no choices until start-up fills them: the camera
// controller (camera properties, sizes, aspects, zooms), the storage scan (Save To)
// and the device profile (defaults of Orientation, PixelOrder, Rotation).
SettingsTable::SettingsTable()
    : ScreenCaptureMethod(kCaptureMethodItems, 0),
      CaptureMode(kCaptureModeItems, 0),
      PhotoFormat(kPhotoFormatItems, 1),
      VideoFormat(kVideoFormatItems, 1),
      VideoSound(kOnOffItems, 0),
      Backlight(kBacklightItems, 1),
      ShutterSound(kShutterItems, 0),
      MaxFps(kMaxFpsItems, 9),
      Wysiwyg(kOffOnItems, 0),
      Orientation(kOrientationItems, 0),
      PhotoScreen(kScreenItems, 0),
      VideoScreen(kScreenItems, 1),
      PhotoQuality(kQualityItems, 7),
      VideoQuality(kQualityItems, 5),
      PixelOrder(kPixelOrderItems, 0),
      Rotation(kRotationItems, 0),
      IntervalDelay(kIntervalDelayItems, 4),
      WebcamServer(webcamServerItems, 0),
      Accumulate(kAccumulateItems, 0),
      KeyMinimize(kBindableKeys, kKeyNone),
      KeySleep(kBindableKeys, kKeyNone),
      KeyExit(kBindableKeys, kKeyNone),
      KeySnapshot(kBindableKeys, kKeyProg3),
      KeyMenuPrev(kBindableKeys, kKeyBack),
      KeyBrightnessUp(kBindableKeys, kKeyNone),
      KeyBrightnessDown(kBindableKeys, kKeyNone),
      KeyExposure(kBindableKeys, kKeyNone),
      KeyNightMode(kBindableKeys, kKeyNone),
      KeyWysiwyg(kBindableKeys, kKeyNone),
      TouchScreen(kTouchScreenItems, 1) {}

// The checked at() throws std::out_of_range for a number past the last record. A negative number
// becomes a huge size_t in the cast and is refused the same way.
Setting& SettingsTable::At(int number) { return this->*kOrder.at(static_cast<size_t>(number)); }
const Setting& SettingsTable::At(int number) const { return this->*kOrder.at(static_cast<size_t>(number)); }

// Writes only the current index, so defaults set from the device or for screen recording survive
// and take effect again. The records change one after another; a thread reading meanwhile can see
// some already reset and others not yet.
void SettingsTable::ResetAll() {
  for (Member member : kOrder) (this->*member).current = -1;
}

// Reads the setting afresh at each call, so two calls can differ if the user changes the mode in
// between.
bool SettingsTable::IsStillMode() const {
  const int32_t mode = EffectiveIndex(CaptureMode);
  return mode == kModePhoto || mode == kModeInterval;
}

// The arguments are indexes, which in these three lists equal the values. Only records whose
// current index is -1 follow the new default; an explicit choice still wins.
void SetDeviceDefaults(SettingsTable& table, int32_t pixelOrder, int32_t rotation, int32_t orientation) {
  table.PixelOrder.defaultIndex = pixelOrder;
  table.Rotation.defaultIndex = rotation;
  table.Orientation.defaultIndex = orientation;
}

// The current indexes are kept although the lists differ in length, which is why this has to come
// before stored indexes are applied.
void SetScreenLists(SettingsTable& table, bool pxa27x) {
  if (pxa27x) {
    SetChoices(table.PhotoScreen, kPxa27xScreenItems, 0);
    SetChoices(table.VideoScreen, kPxa27xScreenItems, 0);
  } else {
    // Both records share the list but not the default: photos start with Full (value 3), movies
    // with Small (value 4).
    SetChoices(table.PhotoScreen, kScreenItems, 0);
    SetChoices(table.VideoScreen, kScreenItems, 1);
  }
}

// Both records keep the pointer, so the array must outlive their use of it. With two or more
// locations the default is the second entry; with one it is index 0, and with none Value gives 0.
void SetSaveToLocations(SettingsTable& table, const SettingItem* locations, int32_t count) {
  const int32_t defaultIndex = count >= 2 ? 1 : 0;
  SetChoices(table.PhotoSaveTo, locations, count, defaultIndex);
  SetChoices(table.VideoSaveTo, locations, count, defaultIndex);
}

// Index 5 of kMaxFpsItems is "10", 100 ms per frame, in place of index 9, 40 ms.
void SetScreenRecordingDefaults(SettingsTable& table) { table.MaxFps.defaultIndex = 5; }

// WebcamServer already points at this array inside the table, so the new label shows without
// another SetChoices. The entry's value stays 1.
void SetWebcamHostLabel(SettingsTable& table, const char* host) { table.webcamServerItems[1].label = host; }

}  // namespace vizora

#pragma once
// Every user choice of the program, in one table of 52 records in a fixed order: the
// order in which they are stored between runs.

#include <array>
#include <cstdint>

#include "core/model/setting.h"

namespace vizora {

// Choice lists of the records that the camera controller fills at start-up.
extern const std::array<SettingItem, 2> kFlashlightItems;
extern const std::array<SettingItem, 2> kSensorItems;
extern const std::array<SettingItem, 3> kFlickerItems;
extern const std::array<SettingItem, 4> kAmbienceItems;
extern const std::array<SettingItem, 2> kNightModeItems;
extern const std::array<SettingItem, 3> kExposureItems;
extern const std::array<SettingItem, 5> kAspectItems;
// The screen (preview drawing mode) lists, by processor.
extern const std::array<SettingItem, 5> kScreenItems;
extern const std::array<SettingItem, 3> kPxa27xScreenItems;
// The keys a hot-key setting can hold.
extern const std::array<SettingItem, 22> kBindableKeys;

// The values of `CaptureMode`.
enum CaptureModeValue : int32_t { kModePhoto = 0, kModeVideo = 1, kModeInterval = 2, kModeWebcam = 3 };

struct SettingsTable {
  static constexpr int kCount = 52;

  SettingsTable();
  SettingsTable(const SettingsTable&) = delete;
  SettingsTable& operator=(const SettingsTable&) = delete;

  // The record with this number (0..51), in storage order.
  Setting& At(int number);
  const Setting& At(int number) const;

  // Every record back to its default ("Reset All Menus").
  void ResetAll();
  // Photo and Interval use the photo-side twins of the paired settings; Video and Webcam the video side.
  bool IsStillMode() const;

  // Choices of `WebcamServer`: "Auto", then the configured host (SetWebcamHostLabel).
  std::array<SettingItem, 2> webcamServerItems{{{"Auto", 0}, {"", 1}}};

  Setting ScreenCaptureMethod;
  Setting Flashlight;
  Setting Sensor;
  Setting Gamma;
  Setting Brightness;
  Setting Contrast;
  Setting Saturation;
  Setting Hue;
  Setting Sharpness;
  Setting Flicker;
  Setting Ambience;
  Setting NightMode;
  Setting Effect;
  Setting PreviewExposure;
  Setting SnapshotExposure;
  Setting CaptureMode;
  Setting PhotoFormat;
  Setting PhotoSize;
  Setting PhotoSaveTo;
  Setting VideoFormat;
  Setting VideoSize;
  Setting VideoSaveTo;
  Setting VideoSound;
  Setting Backlight;
  Setting ShutterSound;
  Setting MaxFps;
  Setting Wysiwyg;
  Setting Orientation;
  Setting PhotoScreen;
  Setting VideoScreen;
  Setting PhotoQuality;
  Setting VideoQuality;
  Setting PixelOrder;
  Setting Rotation;
  Setting IntervalDelay;
  Setting WebcamServer;
  Setting VideoAspect;
  Setting PhotoAspect;
  Setting VideoZoom;
  Setting PhotoZoom;
  Setting Accumulate;
  Setting KeyMinimize;
  Setting KeySleep;
  Setting KeyExit;
  Setting KeySnapshot;
  Setting KeyMenuPrev;
  Setting KeyBrightnessUp;
  Setting KeyBrightnessDown;
  Setting KeyExposure;
  Setting KeyNightMode;
  Setting KeyWysiwyg;
  Setting TouchScreen;
};

// Start-up hooks for the records whose choices come from the machine, called before
// the stored indexes are applied.

// Defaults from the device profile.
void SetDeviceDefaults(SettingsTable& table, int32_t pixelOrder, int32_t rotation, int32_t orientation);
// The preview drawing modes differ with the processor; both screen records share the list.
void SetScreenLists(SettingsTable& table, bool pxa27x);
// The storage locations, shared by both Save-To records; the first card is the default.
void SetSaveToLocations(SettingsTable& table, const SettingItem* locations, int32_t count);
// Recording the screen runs at 10 frames per second unless chosen otherwise.
void SetScreenRecordingDefaults(SettingsTable& table);
// The label of the configured webcam peer (item 1 of `WebcamServer`); the text must
// live as long as the table.
void SetWebcamHostLabel(SettingsTable& table, const char* host);

}  // namespace vizora

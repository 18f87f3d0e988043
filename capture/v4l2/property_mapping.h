#pragma once
// The program's camera properties and exposure modes as V4L2 control writes.
//
// The program sends the properties of a maker's camera library: small numeric ranges
// (brightness 1-9, hue 1-8, sharpness 1-15, ...) and item values for flicker, white
// balance ("ambience") and effects, which share one id with night mode. Each becomes
// the nearest control the camera reports, scaled onto the camera's own range. A
// property the camera has nothing for is refused, never pretended.
//
// Numeric values are scaled in two straight pieces that meet at the defaults: the
// program's default value is the camera's default, so a setting the user brings back
// to its default gives the picture the camera starts with (the program does not send
// settings that were never changed).

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/v4l2/camera_controls.h"

namespace vizora::v4l2 {

enum PropertyId : int32_t {
  kFlicker = 1,
  kAmbience = 2,
  kContrast = 4,
  kBrightness = 5,
  kSaturation = 6,
  kHue = 7,
  kGamma = 8,
  kSharpness = 9,
  kEffect = 10,  // also night mode
};

// Flicker items.
inline constexpr int32_t kFlickerAuto = 1, kFlicker50Hz = 2, kFlicker60Hz = 4;
// Ambience (white balance) items.
inline constexpr int32_t kAmbienceAuto = 1, kAmbienceDaylight = 2, kAmbienceIncandescent = 4,
                         kAmbienceFluorescent = 8;
// Effect items, and the two night mode values sent on the same id.
inline constexpr int32_t kEffectNormal = 1, kEffectGrayscale = 2, kEffectSepia = 4, kEffectCool = 8,
                         kEffectNegative = 16, kNightOn = 128;
// Exposure modes of BeginParams.
inline constexpr int32_t kExposureAuto = 2, kExposureLocked = 4, kExposureAutoNight = 6;

// A numeric property's range in the program: lowest, highest, and the default value.
struct PropertyRange {
  int32_t low;
  int32_t high;
  int32_t middle;
};

struct ControlWrite {
  uint32_t id;
  int32_t value;
  bool operator==(const ControlWrite&) const = default;
};

// What the camera was last told about night and exposure: night mode is one value of
// the effect property and one of the exposure modes, and both end in the same control.
struct PictureState {
  bool nightMode = false;                // the effect property said "On" (128)
  int32_t exposureMode = kExposureAuto;  // of the running Begin
};

// The range of a numeric property, nothing for the others.
std::optional<PropertyRange> NumericPropertyRange(int32_t id);

// A program value as a value of `control`, and back.
int32_t ToControlValue(int32_t value, const PropertyRange& range, const ControlInfo& control);
int32_t FromControlValue(int32_t value, const PropertyRange& range, const ControlInfo& control);

// The writes that carry property `id` = `value`, in order. False (and no writes) when
// the camera has no control for it or no item for the value. Updates `state` when
// accepted.
bool PropertyWrites(int32_t id, int32_t value, const ControlTable& controls, PictureState& state,
                    std::vector<ControlWrite>& writes);

// The writes for an exposure mode at Begin. `currentExposure` is the exposure time the
// camera runs with now, which a locked exposure keeps.
std::vector<ControlWrite> ExposureWrites(int32_t exposureMode, const PictureState& state,
                                         const ControlTable& controls, std::optional<int32_t> currentExposure);

// The torch on or off; nothing when the camera has no torch.
std::optional<ControlWrite> TorchWrite(bool on, const ControlTable& controls);

}  // namespace vizora::v4l2

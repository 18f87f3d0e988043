/*
 * Translates property ids and values of the program into lists of V4L2 control writes, looking up
 * in the ControlTable what the camera offers; nothing here touches the device. PropertyWrites
 * sends numeric ids through ToControlValue and item ids to the flicker, ambience and effect
 * helpers, while ExposureWrites and TorchWrite build their writes on their own. Night mode ties
 * two paths together: EffectWrites stores it in PictureState, and both NightWrites and
 * ExposureWrites use AutoPriority, so each takes the other's request into account. The lists are
 * in the order in which they must be written.
 */
#include "capture/v4l2/property_mapping.h"

#include <linux/videodev2.h>

#include <algorithm>

namespace vizora::v4l2 {

namespace {

// White balance temperatures for the program's light sources, in kelvin.
constexpr int32_t kDaylightKelvin = 5500;
constexpr int32_t kIncandescentKelvin = 2800;
constexpr int32_t kFluorescentKelvin = 4000;

// a / b rounded to the nearest integer, halves away from zero; b > 0.
int64_t RoundedDivide(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

// The value the control can hold that is nearest to `value`.
int32_t Snap(int64_t value, const ControlInfo& control) {
  // A reported step of 0 counts as 1, which keeps the divisions below valid.
  const int64_t step = std::max(control.step, 1);
  // The last value on the step grid can lie below the maximum. With 0 to 11 in steps of 4, highest
  // is 8; a value of 11 rounds to 12 and is clamped back to 8.
  const int64_t highest = control.minimum + (int64_t{control.maximum} - control.minimum) / step * step;
  const int64_t snapped = control.minimum + RoundedDivide(value - control.minimum, step) * step;
  return static_cast<int32_t>(std::clamp<int64_t>(snapped, control.minimum, highest));
}

// Covers the same ids as NumericPropertyRange; PropertyWrites looks a range up first, so the 0 is
// not reached from there.
uint32_t NumericControlId(int32_t id) {
  switch (id) {
    case kContrast: return V4L2_CID_CONTRAST;
    case kBrightness: return V4L2_CID_BRIGHTNESS;
    case kSaturation: return V4L2_CID_SATURATION;
    case kHue: return V4L2_CID_HUE;
    case kGamma: return V4L2_CID_GAMMA;
    case kSharpness: return V4L2_CID_SHARPNESS;
    default: return 0;
  }
}

bool FlickerWrites(int32_t value, const ControlTable& controls, std::vector<ControlWrite>& writes) {
  int32_t item;
  switch (value) {
    case kFlickerAuto: item = V4L2_CID_POWER_LINE_FREQUENCY_AUTO; break;
    case kFlicker50Hz: item = V4L2_CID_POWER_LINE_FREQUENCY_50HZ; break;
    case kFlicker60Hz: item = V4L2_CID_POWER_LINE_FREQUENCY_60HZ; break;
    default: return false;
  }
  if (!controls.HasMenuItem(V4L2_CID_POWER_LINE_FREQUENCY, item)) return false;
  writes.push_back({V4L2_CID_POWER_LINE_FREQUENCY, item});
  return true;
}

bool AmbienceWrites(int32_t value, const ControlTable& controls, std::vector<ControlWrite>& writes) {
  struct Light {
    int32_t value;
    int32_t preset;
    int32_t kelvin;
  };
  // The 0 kelvin of the automatic row is not used as a temperature: that value returns before the
  // temperature is looked up.
  constexpr Light kLights[] = {{kAmbienceAuto, V4L2_WHITE_BALANCE_AUTO, 0},
                               {kAmbienceDaylight, V4L2_WHITE_BALANCE_DAYLIGHT, kDaylightKelvin},
                               {kAmbienceIncandescent, V4L2_WHITE_BALANCE_INCANDESCENT, kIncandescentKelvin},
                               {kAmbienceFluorescent, V4L2_WHITE_BALANCE_FLUORESCENT, kFluorescentKelvin}};
  const Light* light = std::find_if(std::begin(kLights), std::end(kLights), [&](const Light& l) { return l.value == value; });
  if (light == std::end(kLights)) return false;
  const int32_t preset = light->preset;
  const int32_t kelvin = light->kelvin;
  // Phone cameras name the light; webcams take a colour temperature.
  if (controls.HasMenuItem(V4L2_CID_AUTO_N_PRESET_WHITE_BALANCE, preset)) {
    writes.push_back({V4L2_CID_AUTO_N_PRESET_WHITE_BALANCE, preset});
    return true;
  }
  const bool automatic = controls.Has(V4L2_CID_AUTO_WHITE_BALANCE);
  if (value == kAmbienceAuto) {
    if (!automatic) return false;
    writes.push_back({V4L2_CID_AUTO_WHITE_BALANCE, 1});
    return true;
  }
  const ControlInfo* temperature = controls.Find(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
  if (temperature == nullptr) return false;
  // The temperature only counts once the automatic balance is off.
  if (automatic) writes.push_back({V4L2_CID_AUTO_WHITE_BALANCE, 0});
  writes.push_back({V4L2_CID_WHITE_BALANCE_TEMPERATURE, Snap(kelvin, *temperature)});
  return true;
}

bool HasNightScene(const ControlTable& controls) {
  // Both items are needed, because a night scene that cannot be switched back to none could not be
  // left again.
  return controls.HasMenuItem(V4L2_CID_SCENE_MODE, V4L2_SCENE_MODE_NIGHT) &&
         controls.HasMenuItem(V4L2_CID_SCENE_MODE, V4L2_SCENE_MODE_NONE);
}

bool HasNightControl(const ControlTable& controls) {
  return HasNightScene(controls) || controls.Has(V4L2_CID_EXPOSURE_AUTO_PRIORITY);
}

// Longer exposures at a lower frame rate: what night mode and the night exposure mode
// both ask for, where the camera has no night scene of its own.
int32_t AutoPriority(const PictureState& state, int32_t exposureMode, const ControlTable& controls) {
  // The condition covers both terms: exposure mode 6 gives 1 even with night mode off, and night
  // mode gives 1 under any exposure mode unless the scene control carries it.
  return exposureMode == kExposureAutoNight || (state.nightMode && !HasNightScene(controls)) ? 1 : 0;
}

void NightWrites(const PictureState& state, const ControlTable& controls, std::vector<ControlWrite>& writes) {
  if (HasNightScene(controls)) {
    writes.push_back({V4L2_CID_SCENE_MODE, state.nightMode ? V4L2_SCENE_MODE_NIGHT : V4L2_SCENE_MODE_NONE});
  } else if (controls.Has(V4L2_CID_EXPOSURE_AUTO_PRIORITY)) {
    writes.push_back({V4L2_CID_EXPOSURE_AUTO_PRIORITY, AutoPriority(state, state.exposureMode, controls)});
  }
}

std::optional<int32_t> ColourEffect(int32_t value, const ControlTable& controls) {
  switch (value) {
    case kEffectNormal:
    // Night mode shares the property id with the effects, so choosing it clears a colour effect.
    case kNightOn: return V4L2_COLORFX_NONE;
    case kEffectGrayscale: return V4L2_COLORFX_BW;
    case kEffectSepia: return V4L2_COLORFX_SEPIA;
    case kEffectNegative: return V4L2_COLORFX_NEGATIVE;
    case kEffectCool:
      // A blue cast; cameras name it one way or the other.
      return controls.HasMenuItem(V4L2_CID_COLORFX, V4L2_COLORFX_SKY_BLUE) ? V4L2_COLORFX_SKY_BLUE
                                                                            : V4L2_COLORFX_AQUA;
    default: return std::nullopt;
  }
}

bool EffectWrites(int32_t value, const ControlTable& controls, PictureState& state,
                  std::vector<ControlWrite>& writes) {
  const std::optional<int32_t> effect = ColourEffect(value, controls);
  if (!effect) return false;
  const bool colour = controls.HasMenuItem(V4L2_CID_COLORFX, *effect);
  const bool night = HasNightControl(controls);
  // Night on needs a night control, normal is accepted if there is an effect or a night control to
  // reset, and the other effects need their own colour item.
  if (value == kNightOn ? !night : value == kEffectNormal ? !colour && !night : !colour) return false;
  // Set only after acceptance; every other effect value, normal included, turns night mode off.
  state.nightMode = value == kNightOn;
  if (colour) writes.push_back({V4L2_CID_COLORFX, *effect});
  if (night) NightWrites(state, controls, writes);
  return true;
}

}  // namespace

std::optional<PropertyRange> NumericPropertyRange(int32_t id) {
  switch (id) {
    case kContrast: return PropertyRange{1, 9, 5};
    case kBrightness: return PropertyRange{1, 9, 5};
    case kSaturation: return PropertyRange{1, 9, 4};
    case kHue: return PropertyRange{1, 8, 5};
    case kSharpness: return PropertyRange{1, 15, 1};
    // The program sends no gamma on this kind of device; the range is that of the
    // phones that have one.
    case kGamma: return PropertyRange{0, 10, 0};
    default: return std::nullopt;
  }
}

// Example with brightness 1 to 9, default 5, on a control of 0 to 255 with default 128: value 7
// gives 128 + 2 * 127 / 4, rounded to 192. Each branch runs only when its side of the range is not
// empty, so the divisor is above zero; sharpness, whose default is its lowest value, cannot enter
// the lower one.
int32_t ToControlValue(int32_t value, const PropertyRange& range, const ControlInfo& control) {
  const int64_t v = std::clamp(value, range.low, range.high);
  const int64_t middle = std::clamp(control.defaultValue, control.minimum, control.maximum);
  int64_t result = middle;
  if (v > range.middle) {
    result = middle + RoundedDivide((v - range.middle) * (control.maximum - middle), range.high - range.middle);
  } else if (v < range.middle) {
    result = middle - RoundedDivide((range.middle - v) * (middle - control.minimum), range.middle - range.low);
  }
  return Snap(result, control);
}

// The inverse: 192 on a control of 0 to 255 with default 128 gives 5 + 64 * 4 / 127, rounded to 7.
// A coarse control loses steps: with 0 to 2 and default 1, brightness 6 is written as 1 and reads
// back as 5.
int32_t FromControlValue(int32_t value, const PropertyRange& range, const ControlInfo& control) {
  const int64_t v = std::clamp(value, control.minimum, control.maximum);
  const int64_t middle = std::clamp(control.defaultValue, control.minimum, control.maximum);
  int64_t result = range.middle;
  if (v > middle) {
    result = range.middle + RoundedDivide((v - middle) * (range.high - range.middle), control.maximum - middle);
  } else if (v < middle) {
    result = range.middle - RoundedDivide((middle - v) * (range.middle - range.low), middle - control.minimum);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(result, range.low, range.high));
}

bool PropertyWrites(int32_t id, int32_t value, const ControlTable& controls, PictureState& state,
                    std::vector<ControlWrite>& writes) {
  writes.clear();
  if (const std::optional<PropertyRange> range = NumericPropertyRange(id)) {
    const ControlInfo* control = controls.Find(NumericControlId(id));
    if (control == nullptr) return false;
    writes.push_back({control->id, ToControlValue(value, *range, *control)});
    return true;
  }
  bool accepted = false;
  switch (id) {
    case kFlicker: accepted = FlickerWrites(value, controls, writes); break;
    case kAmbience: accepted = AmbienceWrites(value, controls, writes); break;
    case kEffect: accepted = EffectWrites(value, controls, state, writes); break;
    default: break;
  }
  if (!accepted) writes.clear();
  return accepted;
}

std::vector<ControlWrite> ExposureWrites(int32_t exposureMode, const PictureState& state,
                                         const ControlTable& controls, std::optional<int32_t> currentExposure) {
  std::vector<ControlWrite> writes;
  const ControlInfo* lock = controls.Find(V4L2_CID_3A_LOCK);
  // The lock control is a bit mask, so its maximum shows which locks the camera supports.
  const bool canLock = lock != nullptr && (lock->maximum & V4L2_LOCK_EXPOSURE) != 0;
  if (exposureMode == kExposureLocked) {
    if (canLock) {
      writes.push_back({V4L2_CID_3A_LOCK, V4L2_LOCK_EXPOSURE});
    } else if (controls.HasMenuItem(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL)) {
      // Manual exposure at the time the automatic one arrived at.
      writes.push_back({V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL});
      // The time is written after the switch to manual, the mode in which it takes effect. Without
      // a known current time only the mode changes.
      if (currentExposure && controls.Has(V4L2_CID_EXPOSURE_ABSOLUTE)) {
        writes.push_back({V4L2_CID_EXPOSURE_ABSOLUTE, *currentExposure});
      }
    }
    return writes;
  }
  // USB cameras offer "aperture priority" as their automatic exposure.
  for (int32_t item : {V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY, V4L2_EXPOSURE_SHUTTER_PRIORITY}) {
    // The first automatic mode on offer wins, and the loop stops so that just one is written.
    if (controls.HasMenuItem(V4L2_CID_EXPOSURE_AUTO, item)) {
      writes.push_back({V4L2_CID_EXPOSURE_AUTO, item});
      break;
    }
  }
  // Releases a lock that an earlier locked capture may have left set.
  if (canLock) writes.push_back({V4L2_CID_3A_LOCK, 0});
  if (controls.Has(V4L2_CID_EXPOSURE_AUTO_PRIORITY)) {
    writes.push_back({V4L2_CID_EXPOSURE_AUTO_PRIORITY, AutoPriority(state, exposureMode, controls)});
  }
  return writes;
}

std::optional<ControlWrite> TorchWrite(bool on, const ControlTable& controls) {
  // Switching off asks for the torch item as well, so an empty result means no torch in either
  // direction; FlashLight relies on that.
  if (!controls.HasMenuItem(V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_TORCH)) return std::nullopt;
  return ControlWrite{V4L2_CID_FLASH_LED_MODE, on ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE};
}

}  // namespace vizora::v4l2

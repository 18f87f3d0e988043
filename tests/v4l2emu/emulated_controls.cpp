/*
 * Builds the table of V4L2 controls for one camera and answers lookups, value checks and flag
 * queries against it. The constructor fills the table for the webcam or the phone-like camera and
 * sorts it by id, an order Next relies on. Changing a value takes two calls: Validate checks it
 * and may adjust it in place, then Set stores it as given. FlagsOf works from the stored values,
 * so a change to one control can alter what another reports.
 */
#include "emulated_controls.h"

#include <algorithm>
#include <cerrno>

namespace v4l2emu {

namespace {

// A class heading holds no usable value: it is flagged read-only and write-only at once, and
// Validate answers EACCES for its type.
EmulatedControl ClassControl(uint32_t id, const char* name) {
  return {id, name, V4L2_CTRL_TYPE_CTRL_CLASS, 0, 0, 0, 0, V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY,
          {}, 0};
}

EmulatedControl Integer(uint32_t id, const char* name, int32_t minimum, int32_t maximum, int32_t defaultValue) {
  return {id, name, V4L2_CTRL_TYPE_INTEGER, minimum, maximum, 1, defaultValue, 0, {}, defaultValue};
}

EmulatedControl Boolean(uint32_t id, const char* name, int32_t defaultValue) {
  return {id, name, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, defaultValue, 0, {}, defaultValue};
}

// The largest index follows from the item list, so four items give a range of 0 to 3. Empty names
// keep their place, because a menu value is the index itself.
EmulatedControl Menu(uint32_t id, const char* name, std::vector<std::string> items, int32_t defaultValue) {
  const int32_t maximum = static_cast<int32_t>(items.size()) - 1;
  return {id, name, V4L2_CTRL_TYPE_MENU, 0, maximum, 1, defaultValue, 0, std::move(items), defaultValue};
}

}  // namespace

EmulatedControls::EmulatedControls(bool phone) {
  controls_ = {
      ClassControl(V4L2_CID_USER_CLASS, "User Controls"),
      Integer(V4L2_CID_BRIGHTNESS, "Brightness", -64, 64, 0),
      Integer(V4L2_CID_CONTRAST, "Contrast", 0, 64, 32),
      Integer(V4L2_CID_SATURATION, "Saturation", 0, 128, 64),
      Boolean(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", 1),
      Integer(V4L2_CID_GAMMA, "Gamma", 72, 500, 100),
      Integer(V4L2_CID_SHARPNESS, "Sharpness", 0, 6, 3),
      Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", 2800, 6500, 4600),
      Integer(V4L2_CID_BACKLIGHT_COMPENSATION, "Backlight Compensation", 0, 2, 1),
      ClassControl(V4L2_CID_CAMERA_CLASS, "Camera Controls"),
      // A webcam's automatic exposure is "aperture priority"; items 0 and 2 are missing.
      Menu(V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", {"", "Manual Mode", "", "Aperture Priority Mode"}, 3),
      Integer(V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", 3, 2047, 250),
      Boolean(V4L2_CID_EXPOSURE_AUTO_PRIORITY, "Exposure, Dynamic Framerate", 0),
  };
  if (phone) {
    controls_.push_back(Menu(V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency",
                             {"Disabled", "50 Hz", "60 Hz", "Auto"}, 3));
    controls_.push_back(Menu(V4L2_CID_COLORFX, "Colour Effects",
                             {"None", "Black & White", "Sepia", "Negative", "", "", "Sky Blue"}, 0));
    controls_.push_back(ClassControl(V4L2_CID_FLASH_CLASS, "Flash Controls"));
    controls_.push_back(Menu(V4L2_CID_FLASH_LED_MODE, "LED Mode", {"Off", "Flash", "Torch"}, 0));
  } else {
    controls_.push_back(Integer(V4L2_CID_HUE, "Hue", -40, 40, 0));
    controls_.push_back(
        Menu(V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", {"Disabled", "50 Hz", "60 Hz"}, 1));
  }
  // Power line frequency, hue and colour effects belong to the user class but were appended after
  // the camera class, so sorting brings them under their heading. Next returns the first larger id
  // it meets and would skip controls in an unsorted table.
  std::sort(controls_.begin(), controls_.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
}

EmulatedControl* EmulatedControls::Find(uint32_t id) {
  for (EmulatedControl& control : controls_) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

const EmulatedControl* EmulatedControls::Next(uint32_t id) const {
  for (const EmulatedControl& control : controls_) {
    if (control.id > id) return &control;
  }
  return nullptr;
}

// The range test must come before the lookup, since it keeps the index inside the menu vector.
bool EmulatedControls::IsMenuItem(const EmulatedControl& control, int32_t item) const {
  return control.type == V4L2_CTRL_TYPE_MENU && item >= control.minimum && item <= control.maximum &&
         !control.menu[static_cast<size_t>(item)].empty();
}

int EmulatedControls::Validate(const EmulatedControl& control, int32_t& value) const {
  switch (control.type) {
    case V4L2_CTRL_TYPE_INTEGER: {
      // Integers are clamped into range and onto the step, as the kernel does.
      const int64_t clamped = std::clamp(value, control.minimum, control.maximum);
      // Adding half a step before the division rounds to the nearest step: with minimum 0 and step
      // 10, 14 becomes 10 and 15 becomes 20. The 64-bit operand keeps wide ranges from
      // overflowing.
      value = static_cast<int32_t>(control.minimum +
                                   (clamped - control.minimum + control.step / 2) / control.step * control.step);
      // Rounding can pass the top when the range is no multiple of the step: with maximum 17 and
      // step 10, 17 rounds to 20 and is cut back to 17.
      value = std::min(value, control.maximum);
      return 0;
    }
    case V4L2_CTRL_TYPE_BOOLEAN: value = value != 0; return 0;
    case V4L2_CTRL_TYPE_MENU:
      // For the exposure menu, 4 is out of range and gives ERANGE, while 2 is in range but unnamed
      // and gives EINVAL.
      if (value < control.minimum || value > control.maximum) return ERANGE;
      return IsMenuItem(control, value) ? 0 : EINVAL;
    default: return EACCES;
  }
}

void EmulatedControls::Set(EmulatedControl& control, int32_t value) { control.value = value; }

uint32_t EmulatedControls::FlagsOf(const EmulatedControl& control) const {
  uint32_t flags = control.flags;
  auto valueOf = [&](uint32_t id) {
    for (const EmulatedControl& c : controls_) {
      if (c.id == id) return c.value;
    }
    return 0;
  };
  // Both automatic modes are on by default, so the temperature and the exposure time start out
  // inactive. The flag is only reported: Validate and Set do not look at it.
  if (control.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE && valueOf(V4L2_CID_AUTO_WHITE_BALANCE) != 0) {
    flags |= V4L2_CTRL_FLAG_INACTIVE;
  }
  if (control.id == V4L2_CID_EXPOSURE_ABSOLUTE && valueOf(V4L2_CID_EXPOSURE_AUTO) != V4L2_EXPOSURE_MANUAL) {
    flags |= V4L2_CTRL_FLAG_INACTIVE;
  }
  if (control.id == V4L2_CID_AUTO_WHITE_BALANCE || control.id == V4L2_CID_EXPOSURE_AUTO) {
    flags |= V4L2_CTRL_FLAG_UPDATE;  // changes what other controls report
  }
  return flags;
}

}  // namespace v4l2emu

#pragma once
// The controls of an emulated camera, as a UVC webcam reports them (brightness,
// contrast, ..., white balance, exposure), and for the phone-like camera a torch and
// colour effects. Class controls head each class, as the kernel's control framework
// adds them.

#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace v4l2emu {

struct EmulatedControl {
  uint32_t id;
  std::string name;
  uint32_t type;
  int32_t minimum;
  int32_t maximum;
  int32_t step;
  int32_t defaultValue;
  uint32_t flags;
  std::vector<std::string> menu;  // item names by index; empty names are not offered
  int32_t value;
};

class EmulatedControls {
 public:
  // A UVC webcam; `phone` adds a torch and colour effects, offers automatic flicker
  // and has no hue.
  explicit EmulatedControls(bool phone);

  // Sorted by id.
  const std::vector<EmulatedControl>& all() const { return controls_; }
  EmulatedControl* Find(uint32_t id);
  // The next control after `id` in id order, for V4L2_CTRL_FLAG_NEXT_CTRL.
  const EmulatedControl* Next(uint32_t id) const;
  bool IsMenuItem(const EmulatedControl& control, int32_t item) const;

  // 0, or the errno a driver returns for this value (ERANGE, EINVAL).
  int Validate(const EmulatedControl& control, int32_t& value) const;
  void Set(EmulatedControl& control, int32_t value);
  // Flags as reported now (inactive while the automatic mode governs the control).
  uint32_t FlagsOf(const EmulatedControl& control) const;

 private:
  std::vector<EmulatedControl> controls_;
};

}  // namespace v4l2emu

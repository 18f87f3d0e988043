#pragma once
// The picture controls a camera reports (brightness, white balance, exposure, torch,
// ...): their ranges, defaults and, for menus, the items the camera really offers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vizora::v4l2 {

class DeviceNode;

struct ControlInfo {
  uint32_t id = 0;
  std::string name;   // as the camera names it, for messages
  uint32_t type = 0;  // V4L2_CTRL_TYPE_*
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  std::vector<int32_t> menuItems;  // the valid items of a menu control
};

class ControlTable {
 public:
  void Add(ControlInfo control);
  const ControlInfo* Find(uint32_t id) const;
  bool Has(uint32_t id) const { return Find(id) != nullptr; }
  bool HasMenuItem(uint32_t id, int32_t item) const;

 private:
  std::vector<ControlInfo> controls_;
};

// The node's controls; disabled and read-only ones are left out, as the module can
// set none of them.
ControlTable QueryControls(const DeviceNode& node);

// The control's current value, if it can be read.
std::optional<int32_t> ReadControl(const DeviceNode& node, uint32_t id);

}  // namespace vizora::v4l2

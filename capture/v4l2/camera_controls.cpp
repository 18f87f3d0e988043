/*
 * Asks the driver for its controls one after another and keeps those that can be set, with their
 * limits and usable menu items. QueryControls fills a ControlTable once, and lookups then search
 * that copy without asking the device. Current values are not kept there; ReadControl fetches them
 * from the node.
 */
#include "capture/v4l2/camera_controls.h"

#include <algorithm>
#include <cstring>

#include "capture/v4l2/device_node.h"

namespace vizora::v4l2 {

namespace {
// No camera has more; the bound keeps a broken driver from looping forever.
constexpr int kMostControls = 1024;
}  // namespace

void ControlTable::Add(ControlInfo control) { controls_.push_back(std::move(control)); }

// The pointer leads into the vector, so a later Add may invalidate it.
const ControlInfo* ControlTable::Find(uint32_t id) const {
  for (const ControlInfo& control : controls_) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

bool ControlTable::HasMenuItem(uint32_t id, int32_t item) const {
  const ControlInfo* control = Find(id);
  return control != nullptr &&
         std::find(control->menuItems.begin(), control->menuItems.end(), item) != control->menuItems.end();
}

ControlTable QueryControls(const DeviceNode& node) {
  ControlTable table;
  v4l2_queryctrl query{};
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  for (int count = 0; count < kMostControls && node.Control(VIDIOC_QUERYCTRL, &query) == 0; ++count) {
    const uint32_t id = query.id;
    // The driver has overwritten the id with the control it found. Setting the flag again asks for
    // the one after it, and doing so before the checks below lets a skipped control still advance
    // the walk.
    query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    if (query.type == V4L2_CTRL_TYPE_CTRL_CLASS) continue;
    if ((query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) != 0) continue;
    // A broken driver's control with no value between its limits cannot be set.
    if (query.minimum > query.maximum) continue;
    ControlInfo control;
    control.id = id;
    // The length is bounded because a name that fills the whole array may lack a terminator.
    control.name.assign(reinterpret_cast<const char*>(query.name), strnlen(reinterpret_cast<const char*>(query.name), sizeof query.name));
    control.type = query.type;
    control.minimum = query.minimum;
    control.maximum = query.maximum;
    control.step = std::max(query.step, 1);
    control.defaultValue = query.default_value;
    if (query.type == V4L2_CTRL_TYPE_MENU || query.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
      // Counted in 64 bits: a menu may end at the largest 32-bit index.
      for (int64_t item = query.minimum; item <= query.maximum && item - query.minimum < kMostControls; ++item) {
        v4l2_querymenu menu{};
        menu.id = id;
        menu.index = static_cast<uint32_t>(item);
        // Menus may have gaps, so each index is tried: limits 0 to 3 with 2 refused leave 0, 1 and
        // 3.
        if (node.Control(VIDIOC_QUERYMENU, &menu) == 0) control.menuItems.push_back(static_cast<int32_t>(item));
      }
    }
    table.Add(std::move(control));
  }
  return table;
}

std::optional<int32_t> ReadControl(const DeviceNode& node, uint32_t id) {
  v4l2_control control{id, 0};
  if (node.Control(VIDIOC_G_CTRL, &control) != 0) return std::nullopt;
  return control.value;
}

}  // namespace vizora::v4l2

#include "core/key_handler.h"

#include <iterator>

#include "core/program.h"

namespace vizora {

namespace {

constexpr uint32_t kStatusMs = 2000;

bool IsIdle(CaptureState state) { return state == CaptureState::kIdle || state == CaptureState::kAbout; }

// ---------------------------------------------------------------- hot keys

bool MinimizeKeepingCamera(Program& program) {
  if (program.services.minimizeWindow) program.services.minimizeWindow(false);
  return true;
}

bool MinimizeClosingCamera(Program& program) {
  if (program.services.minimizeWindow) program.services.minimizeWindow(true);
  return true;
}

bool ToggleExposureLock(Program& program) {
  Setting& exposure = program.settings.PreviewExposure;
  Toggle(exposure);
  program.camera.ApplyExposure();
  ShowStatusMessage(program.status, EffectiveIndex(exposure) != 0 ? "Exposure Locked" : "Exposure Auto",
                    program.renderer.frameTick, kStatusMs);
  return true;
}

bool Exit(Program&) { return false; }

bool StepBrightness(Program& program, int32_t delta) {
  Setting& brightness = program.settings.Brightness;
  Step(brightness, delta);
  // Sent even at the end of the range, so that a press always re-sends the value in force.
  program.camera.ApplyProperty(brightness);
  return true;
}

bool BrightnessUp(Program& program) { return StepBrightness(program, +1); }
bool BrightnessDown(Program& program) { return StepBrightness(program, -1); }

bool ToggleWysiwyg(Program& program) {
  SettingsTable& settings = program.settings;
  Toggle(settings.Wysiwyg);
  // Only the still modes preview the photo's own framing.
  if (settings.IsStillMode()) program.camera.RefreshGeometry();
  return true;
}

bool ToggleNightMode(Program& program) {
  Setting& nightMode = program.settings.NightMode;
  Toggle(nightMode);
  program.camera.ApplyProperty(nightMode);
  return true;
}

struct HotKey {
  Setting SettingsTable::*binding;
  bool idleOnly;                 // while capturing the key goes on to the capture action
  bool (*act)(Program& program);  // false ends the program
};

// The first binding that matches wins, so this order decides between two hot keys
// the user has put on the same key.
constexpr HotKey kHotKeys[] = {
    {&SettingsTable::KeyMinimize, false, MinimizeKeepingCamera},
    {&SettingsTable::KeySleep, false, MinimizeClosingCamera},
    {&SettingsTable::KeyExposure, false, ToggleExposureLock},
    {&SettingsTable::KeyExit, false, Exit},
    {&SettingsTable::KeyBrightnessUp, false, BrightnessUp},
    {&SettingsTable::KeyBrightnessDown, false, BrightnessDown},
    {&SettingsTable::KeyWysiwyg, true, ToggleWysiwyg},
    {&SettingsTable::KeyNightMode, false, ToggleNightMode},
};

const HotKey* MatchHotKey(const SettingsTable& settings, int32_t key, bool idle) {
  for (const HotKey& hotKey : kHotKeys) {
    if (hotKey.idleOnly && !idle) continue;
    if (Value(settings.*hotKey.binding) == key) return &hotKey;
  }
  return nullptr;
}

// ---------------------------------------------------------------- menus

MenuNode& ParentOrMain(MenuTree& menus, MenuNode& node) {
  MenuNode* parent = node.parent;
  return parent != nullptr ? *parent : menus[kMenuMain];
}

Setting* SelectedSetting(const MenuNode& node) {
  const int32_t selected = node.selected;
  if (selected < 0 || selected >= node.itemCount) return nullptr;
  return node.items[selected].setting;
}

bool IsModeMenu(const MenuTree& menus, const MenuNode* node) {
  const int32_t number = menus.NumberOf(node);
  return number == kMenuPhoto || number == kMenuVideo || number == kMenuInterval || number == kMenuWebcam;
}

void Open(MenuTree& menus, MenuNode& node, MenuNode& parent) {
  node.parent = &parent;
  // A menu left through "Back" opens at its first item rather than on "Back"; the
  // first item that can be selected, as the first one may be hidden on this device.
  if (node.selected == node.itemCount - 1) NextVisibleItem(node);
  menus.current = &node;
}

void ResetAllMenus(Program& program) {
  CameraController& camera = program.camera;
  SettingsTable& settings = program.settings;
  camera.CloseCamera();
  settings.ResetAll();
  BindModeMenus(program.menus);
  ApplyOrientation(program);
  if (program.services.applyBacklight) program.services.applyBacklight(Value(settings.Backlight));
  camera.OpenCamera();
  camera.ApplyProperty(settings.NightMode);
  camera.RefreshGeometry();
  camera.StartCapture();
}

bool ApplyInMainMenu(Program& program, MenuTree& menus, MenuNode& main) {
  const int32_t selected = main.selected;
  if (selected == main.itemCount - 1) return false;  // "Exit"
  MenuNode* target = nullptr;
  switch (selected) {
    case kMainSettings: target = &menus[kMenuSettings]; break;
    case kMainImage: target = &menus[kMenuImage]; break;
    case kMainMode: target = ModeMenu(menus); break;
    case kMainAdjust: target = &menus[kMenuAdjust]; break;
    case kMainControl: target = &menus[kMenuControl]; break;
    case kMainAbout:
      // The About screen is drawn over the menu, which stays where it is.
      program.state = CaptureState::kAbout;
      return true;
    default: return true;
  }
  if (target != nullptr) Open(menus, *target, main);
  return true;
}

bool ApplyInSettingsMenu(Program& program, MenuNode& node, bool action, const Setting* changed) {
  MenuTree& menus = program.menus;
  SettingsTable& settings = program.settings;
  CameraController& camera = program.camera;
  if (changed == &settings.Backlight) {
    if (program.services.applyBacklight) program.services.applyBacklight(Value(settings.Backlight));
  } else if (changed == &settings.Sensor) {
    camera.CloseCamera();
    camera.OpenCamera();
    camera.RefreshGeometry();
    camera.StartCapture();
  } else if (changed == &settings.Orientation) {
    ApplyOrientation(program);
    camera.FormatStatusLabels();
  } else if (changed == &settings.Rotation) {
    camera.FormatStatusLabels();
  } else if (changed == nullptr && action) {
    switch (node.selected) {
      case kSettingsEditConfig:
        if (program.services.editConfigFile) program.services.editConfigFile();
        return false;  // the edited file is read at the next start
      case kSettingsDefineKeys: Open(menus, menus[kMenuDefineKeys], node); break;
      case kSettingsResetAll: ResetAllMenus(program); break;
      default: break;
    }
  }
  return true;
}

// What a key does to the current menu once navigation is done with it; `changed` is
// the setting the key has just changed, if any.
bool Apply(Program& program, int32_t key, Setting* changed) {
  MenuTree& menus = program.menus;
  MenuNode& node = *menus.current.load();
  const platform::KeyList keys = program.renderer.activeKeys;
  const bool action = key == keys.start;
  const int32_t number = menus.NumberOf(&node);

  if (number == kMenuChoosePhoto || number == kMenuChooseVideo) {
    // Their choices belong to the capture actions; they have no "Back".
    if (!action || !program.services.chooseAction) return true;
    return program.services.chooseAction(node.selected, number == kMenuChooseVideo);
  }
  if (number == kMenuMain) {
    if (action || key == keys.right) return ApplyInMainMenu(program, menus, node);
    return true;
  }
  const bool onBack = node.selected == node.itemCount - 1;
  if (onBack && node.editMark < 0 && (action || key == keys.left)) {
    menus.current = &ParentOrMain(menus, node);
    return true;
  }

  SettingsTable& settings = program.settings;
  CameraController& camera = program.camera;
  if (changed == &settings.Wysiwyg) camera.RefreshGeometry();
  // A camera is told its frame rate and byte order when it starts.
  if (changed == &settings.MaxFps || changed == &settings.PixelOrder) camera.RestartCapture();
  switch (number) {
    case kMenuImage:
      if (changed == nullptr) break;
      if (changed == &settings.PhotoAspect) camera.UpdateSizeLabelsFor(true);
      if (changed == &settings.VideoAspect) camera.UpdateSizeLabelsFor(false);
      camera.RefreshGeometry();
      break;
    case kMenuAdjust:
      if (changed != nullptr) camera.ApplyProperty(*changed);
      break;
    case kMenuControl:
      if (changed == &settings.PreviewExposure) {
        camera.ApplyExposure();
      } else if (changed != nullptr) {
        camera.ApplyProperty(*changed);
      }
      break;
    case kMenuSettings: return ApplyInSettingsMenu(program, node, action, changed);
    default: break;  // the rest is read where it is used
  }
  return true;
}

// The menu is shown: walk it, or edit the selected item's setting.
bool Navigate(Program& program, int32_t key, const platform::KeyList& keys) {
  MenuNode& node = *program.menus.current.load();
  Setting* setting = SelectedSetting(node);
  const int32_t mark = node.editMark;

  if (mark >= 0) {
    // Editing shows each new value at once but applies it only on Action.
    if (setting != nullptr && key == keys.up) Step(*setting, -1);
    if (setting != nullptr && key == keys.down) Step(*setting, +1);
    if (key != keys.start) return true;
    node.editMark = -1;
    const bool changed = setting != nullptr && EffectiveIndex(*setting) != mark;
    return Apply(program, key, changed ? setting : nullptr);
  }

  if (key == keys.up) {
    PreviousVisibleItem(node);
    return true;
  }
  if (key == keys.down) {
    NextVisibleItem(node);
    return true;
  }
  if (key == keys.start && setting != nullptr) {
    node.editMark = EffectiveIndex(*setting);
    return true;
  }
  if (key == keys.left || key == keys.right) {
    const bool changed = setting != nullptr && Step(*setting, key == keys.left ? -1 : +1);
    return Apply(program, key, changed ? setting : nullptr);
  }
  return Apply(program, key, nullptr);
}

// A or B while idle: cancel an edit, go back a menu with B, and show or hide the menu.
void BackOrMenuKey(Program& program, bool backKey) {
  MenuTree& menus = program.menus;
  MenuNode& node = *menus.current.load();
  const int32_t mark = node.editMark;
  if (Setting* setting = SelectedSetting(node); setting != nullptr && mark >= 0 && mark < setting->count) {
    setting->current = mark;
  }
  if (backKey && !menus.Is(&node, kMenuMain)) {
    // B during an edit only cancels it: the menu stays.
    if (mark < 0) menus.current = &ParentOrMain(menus, node);
    // Hidden here so that showing it below leaves it on screen.
    menus.shown = false;
  }
  menus.current.load()->editMark = -1;
  ToggleMenu(program);
  // Closes the About screen; ToggleMenu did nothing while it was up.
  program.state = CaptureState::kIdle;
}

// The menu is hidden and nothing is captured: the arrows pick the capture mode and
// the zoom over the live picture.
void StepModeOrZoom(Program& program, int32_t key, const platform::KeyList& keys) {
  SettingsTable& settings = program.settings;
  Setting& zoom = settings.IsStillMode() ? settings.PhotoZoom : settings.VideoZoom;
  bool changed = false;
  if (key == keys.left) {
    changed = Step(settings.CaptureMode, -1);
  } else if (key == keys.right) {
    changed = Step(settings.CaptureMode, +1);
  } else if (key == keys.up) {
    changed = Step(zoom, +1);
  } else if (key == keys.down) {
    changed = Step(zoom, -1);
  }
  if (!changed) return;
  program.camera.RefreshGeometry();
  BindModeMenus(program.menus);
}

// ---------------------------------------------------------------- taps

constexpr uint32_t kCornerSize = 32;

enum class Edge { kNear, kFar };  // x or y below 32, or within 32 of the far edge

struct Corner {
  Edge x;
  Edge y;
};

// By orientation: the top-right corner as the user sees the screen ends the
// program, the bottom-left one turns the layout; the overlay marks both.
struct OrientationCorners {
  Corner exit;
  Corner turn;
};

constexpr OrientationCorners kCorners[] = {
    {{Edge::kNear, Edge::kNear}, {Edge::kFar, Edge::kFar}},  // Landscape L
    {{Edge::kFar, Edge::kNear}, {Edge::kNear, Edge::kFar}},  // Portrait
    {{Edge::kFar, Edge::kFar}, {Edge::kNear, Edge::kNear}},  // Landscape R
    {{Edge::kNear, Edge::kFar}, {Edge::kFar, Edge::kNear}},  // Portrait R
};
constexpr int32_t kOrientationCount = static_cast<int32_t>(std::size(kCorners));

// Unsigned on purpose: a coordinate left of or above the screen counts as far off
// to the right or below, and a screen narrower than a corner has no far corner.
bool IsAtEdge(Edge edge, uint32_t position, uint32_t extent) {
  return edge == Edge::kNear ? position < kCornerSize : position > extent - kCornerSize;
}

bool IsInCorner(const Corner& corner, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return IsAtEdge(corner.x, x, width) && IsAtEdge(corner.y, y, height);
}

void TurnLayout(Program& program, int32_t orientation) {
  Setting& setting = program.settings.Orientation;
  const int32_t next = (orientation + 1) % kOrientationCount;
  if (next < setting.count) setting.current = next;
  ApplyOrientation(program);
  program.camera.FormatStatusLabels();
}

}  // namespace

void PostKey(Program& program, int32_t key) {
  if (program.services.postKey) program.services.postKey(key);
}

bool HandleKey(Program& program, int32_t key) {
  MenuTree& menus = program.menus;
  if (menus.current == nullptr) return true;  // start-up has not built the menus yet
  const platform::KeyList keys = program.renderer.activeKeys;
  // Without the screen the user cannot see what the Action key would start.
  if (key == keys.start && !program.renderer.screenOwned) return true;
  const CaptureState state = program.state;
  const bool idle = IsIdle(state);
  // Also keeps every binding set to "None" (0) from ever matching.
  if ((key & 0xFFFF) == 0) return true;

  SettingsTable& settings = program.settings;
  if (const HotKey* hotKey = MatchHotKey(settings, key, idle)) return hotKey->act(program);

  if (key == Value(settings.KeySnapshot)) key = keys.start;
  if (key == Value(settings.KeyMenuPrev)) key = keys.b;

  if (idle && (key == keys.a || key == keys.b)) {
    BackOrMenuKey(program, key == keys.b);
    return true;
  }
  if (menus.shown) return Navigate(program, key, keys);
  if (state == CaptureState::kIdle && key != keys.start) {
    StepModeOrZoom(program, key, keys);
    return true;
  }
  if (!program.services.captureAction) return true;
  return program.services.captureAction(key);
}

void ToggleMenu(Program& program) {
  if (program.state != CaptureState::kIdle) return;
  MenuTree& menus = program.menus;
  const bool nowShown = !menus.shown;
  menus.shown = nowShown;
  MenuNode* node = menus.current;
  if (!nowShown || node == nullptr) return;
  // The mode may have changed while the menu was hidden: show the menu of the mode now in use.
  if (IsModeMenu(menus, node)) {
    if (MenuNode* modeMenu = ModeMenu(menus); modeMenu != nullptr) {
      node = modeMenu;
      menus.current = node;
    }
  }
  if (node->parent == nullptr && !menus.Is(node, kMenuMain)) node->parent = &menus[kMenuMain];
}

bool HandleTap(Program& program, int32_t x, int32_t y, int32_t width, int32_t height) {
  const CaptureState state = program.state;
  if (IsIdle(state) && program.menus.current != nullptr) {
    const int32_t orientation = Value(program.settings.Orientation);
    if (orientation >= 0 && orientation < kOrientationCount) {
      const OrientationCorners& corners = kCorners[orientation];
      const auto ux = static_cast<uint32_t>(x);
      const auto uy = static_cast<uint32_t>(y);
      const auto uw = static_cast<uint32_t>(width);
      const auto uh = static_cast<uint32_t>(height);
      if (IsInCorner(corners.exit, ux, uy, uw, uh)) return false;
      if (IsInCorner(corners.turn, ux, uy, uw, uh)) {
        TurnLayout(program, orientation);
        return true;
      }
    }
  }
  if (state == CaptureState::kAbout) {
    program.state = CaptureState::kIdle;
    return true;
  }
  switch (Value(program.settings.TouchScreen)) {
    case 1: ToggleMenu(program); return true;                             // "Switch Menu"
    case 2: return HandleKey(program, program.renderer.activeKeys.start);  // "Make Photo"
    default: return true;                                  // "Disable"
  }
}

}  // namespace vizora

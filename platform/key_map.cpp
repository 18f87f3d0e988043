#include "platform/key_map.h"

#include <SDL_keycode.h>

#include "platform/virtual_keys.h"

namespace vizora::platform {

namespace {

enum Direction { kUpward, kRightward, kDownward, kLeftward };

// Quarter turns clockwise of the device as the user holds it, per orientation.
int DeviceTurn(int orientation) {
  switch (orientation) {
    case 0: return 1;  // Landscape L: the device lies turned clockwise
    case 2: return 3;  // Landscape R: counter-clockwise
    case 3: return 2;  // Portrait R: upside down
    default: return 0;
  }
}

// The device's d-pad key that points in `seen` for the user.
int32_t DeviceArrow(Direction seen, int orientation) {
  static constexpr int32_t kArrows[] = {vk::kUp, vk::kRight, vk::kDown, vk::kLeft};
  // Turning the device clockwise moves each of its keys one direction clockwise,
  // so the key seen pointing `seen` is the one a turn before it.
  return kArrows[(seen - DeviceTurn(orientation) + 4) % 4];
}

// The soft keys change sides where the orientation exchanges A and B.
bool SoftKeysExchanged(int orientation) { return orientation == 2 || orientation == 3; }

}  // namespace

KeyList DefaultKeyList(KeyListKind kind) {
  if (kind == KeyListKind::kPortrait) {
    return {vk::kUp, vk::kDown, vk::kLeft, vk::kRight, vk::kTab, vk::kBack, 0, vk::kReturn};
  }
  // Turned a quarter clockwise: the device's left key points up, its up key right.
  return {vk::kLeft, vk::kRight, vk::kDown, vk::kUp, vk::kTab, vk::kBack, 0, vk::kReturn};
}

int32_t VirtualKeyFor(int32_t sdlKey, int orientation) {
  switch (sdlKey) {
    case SDLK_UP: return DeviceArrow(kUpward, orientation);
    case SDLK_RIGHT: return DeviceArrow(kRightward, orientation);
    case SDLK_DOWN: return DeviceArrow(kDownward, orientation);
    case SDLK_LEFT: return DeviceArrow(kLeftward, orientation);
    case SDLK_TAB: return SoftKeysExchanged(orientation) ? vk::kBack : vk::kTab;
    case SDLK_BACKSPACE: return SoftKeysExchanged(orientation) ? vk::kTab : vk::kBack;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return vk::kReturn;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return vk::kEscape;
    case SDLK_F3: return vk::kGreen;
    case SDLK_F4: return vk::kRed;
    case SDLK_F6:
    case SDLK_VOLUMEUP: return vk::kVolumeUp;
    case SDLK_F7:
    case SDLK_VOLUMEDOWN: return vk::kVolumeDown;
    case SDLK_F8:
    case SDLK_KP_MULTIPLY: return vk::kStar;
    case SDLK_F9: return vk::kSharp;
    case SDLK_F1: return vk::kProg1;
    case SDLK_F2: return vk::kProg2;
    case SDLK_SPACE: return vk::kProg3;  // the default snapshot key, so Space takes photos
    case SDLK_F5: return vk::kProg4;
    default: break;
  }
  if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) return vk::kDigit0 + (sdlKey - SDLK_0);
  if (sdlKey >= SDLK_KP_1 && sdlKey <= SDLK_KP_9) return vk::kDigit0 + 1 + (sdlKey - SDLK_KP_1);
  if (sdlKey == SDLK_KP_0) return vk::kDigit0;
  return 0;
}

}  // namespace vizora::platform

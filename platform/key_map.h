#pragma once
// From keyboard keys to the handheld's key codes.
//
// The program reads keys as a handheld reads its own buttons: in the device's frame.
// When the user interface is turned (Orientation), the window turns with it, so the
// keyboard's arrows and menu keys are turned the same way before they reach the
// program; the key lists then map them back to Up/Down/Left/Right/A/B as the user
// sees them, in every orientation.

#include <cstdint>

namespace vizora::platform {

// The keys a handheld reports for its d-pad and soft keys, in the order
// up, down, left, right, A, B, C, start. Start is the Action key.
struct KeyList {
  int32_t up;
  int32_t down;
  int32_t left;
  int32_t right;
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t start;
};

enum class KeyListKind { kPortrait, kLandscape };

// The default lists: portrait for a device held upright, landscape for one turned a
// quarter clockwise ("Landscape L").
KeyList DefaultKeyList(KeyListKind kind);

// The device key for a keyboard key (an SDL key code) while the user interface is
// shown in `orientation` (0 "Landscape L", 1 "Portrait", 2 "Landscape R",
// 3 "Portrait R"); 0 for keys the program does not use.
int32_t VirtualKeyFor(int32_t sdlKey, int orientation);

}  // namespace vizora::platform

#pragma once
// Every key press and tap of the user ends up here, on the user-interface thread:
// hot keys, walking the menus and editing settings, applying a changed setting at
// once, stepping the capture mode and the zoom over the live picture, and handing the
// Action key to the capture actions.

#include <cstdint>

namespace vizora {

struct Program;

// False asks the caller to end the program. User-interface thread only.
bool HandleKey(Program& program, int32_t key);
// For other threads (the capture thread ending a recording): the key is handled on
// the user-interface thread, in turn with the user's own keys.
void PostKey(Program& program, int32_t key);
// x, y in screen pixels of a tap on a screen of width x height.
bool HandleTap(Program& program, int32_t x, int32_t y, int32_t width, int32_t height);
// Shows or hides the menu over the live picture.
void ToggleMenu(Program& program);

}  // namespace vizora

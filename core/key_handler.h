#pragma once
// Every key press and tap of the user ends up here, on the user-interface thread:
// hot keys, walking the menus and editing settings, applying a changed setting at
// once, stepping the capture mode and the zoom over the live picture, and handing the
// Action key to the capture actions.

#include <cstdint>

namespace vizora {

// What the key handler asks of the application around it; each may be empty.
struct KeyHandlerServices {
  // Leaves full screen and minimises; closeCamera: the camera closes in the background.
  void (*minimizeWindow)(bool closeCamera);
  void (*applyBacklight)(int32_t value);
  // "Edit Config.txt": creates the file when it is missing and opens it in an editor.
  void (*editConfigFile)();
  // The Action key with the menu hidden, or any key while capturing; the result is
  // that of the key handler (false ends the program).
  bool (*captureAction)(int32_t key);
  // Action on an item of a "Choose action" menu: its index, and which menu.
  bool (*chooseAction)(int32_t item, bool videoMenu);
  // Queues a key for the user-interface thread, which handles it as if pressed.
  void (*postKey)(int32_t key);
};

void SetKeyHandlerServices(const KeyHandlerServices& services);

// False asks the caller to end the program. User-interface thread only.
bool HandleKey(int32_t key);
// For other threads (the capture thread ending a recording): the key is handled on
// the user-interface thread, in turn with the user's own keys.
void PostKey(int32_t key);
// x, y in screen pixels of a tap on a screen of width x height.
bool HandleTap(int32_t x, int32_t y, int32_t width, int32_t height);
// Shows or hides the menu over the live picture.
void ToggleMenu();

}  // namespace vizora

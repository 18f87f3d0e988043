#pragma once
// Losing and regaining the user's attention. In the background the window stops
// drawing and, unless the user minimised it on purpose with the Minimize key, the
// camera is closed; back in front everything is reopened.

#include <cstdint>
#include <functional>
#include <string>

#include "app/backlight.h"
#include "core/program.h"
#include "platform/display.h"

namespace vizora {

// The window of the program and what it remembers between losing and regaining the
// user's attention. User-interface thread only.
struct ProgramWindow {
  ProgramWindow(Program& program, platform::Display& display) : program(program), display(display) {}

  Program& program;
  platform::Display& display;
  BacklightKeeper backlight;
  bool active = true;
  bool closeCameraOnDeactivate = true;   // cleared by the Minimize key for one deactivation
  bool cameraClosedOnDeactivate = false;  // so reactivation reopens it
  // Opens the camera again after the background, falling back to the test picture
  // where the camera can be missing. Empty: the camera opens and starts as it is.
  std::function<void()> reopenCamera;
};

// The window covers the screen, where full screen was chosen, or is the program's
// normal window again.
void SetFullScreen(ProgramWindow& window, bool on);
// The window has the user's attention and may be drawn on; without it the Action key
// does nothing, since the user cannot see what it would start.
void OwnScreen(ProgramWindow& window, bool owned);
void Deactivate(ProgramWindow& window);
void Reactivate(ProgramWindow& window);
// The Minimize key keeps the camera running in the background; the Sleep key closes it.
void MinimizeWindow(ProgramWindow& window, bool closeCamera);
// Opens a file with the desktop's program for it ("View in Album", "Edit Config.txt"):
// the window leaves full screen so that program can be seen. The window keeps the
// user's attention until that program really takes it. When the opener cannot be
// started, or reports that it could not open the file, the window takes the screen
// back and says so briefly (the report arrives later, as kOpenerFailedMessage posted
// to the display). True when the opener was started.
bool OpenWithShell(ProgramWindow& window, const std::string& path);
inline constexpr intptr_t kOpenerFailedMessage = 0x8100;
inline constexpr const char* kOpenerFailedText = "Cannot open the file";
// What the user sees of an opener that failed.
void OpenerFailed(ProgramWindow& window);

}  // namespace vizora

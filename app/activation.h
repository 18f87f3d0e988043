#pragma once
// Losing and regaining the user's attention. In the background the window stops
// drawing and, unless the user minimised it on purpose with the Minimize key, the
// camera is closed; back in front everything is reopened.

#include <string>

#include "capture/camera_controller.h"
#include "platform/display.h"

namespace vizora {

struct ActivationState {
  bool active = true;
  bool closeCameraOnDeactivate = true;   // cleared by the Minimize key for one deactivation
  bool cameraClosedOnDeactivate = false;  // so reactivation reopens it
};

// The window covers the screen (or is the program's normal window) and may be drawn on.
void SetFullScreen(platform::Display& display, bool on);
void Deactivate(ActivationState& state, platform::Display& display, CameraController& controller);
void Reactivate(ActivationState& state, platform::Display& display, CameraController& controller);
// The Minimize key keeps the camera running in the background; the Sleep key closes it.
void MinimizeWindow(ActivationState& state, platform::Display& display, CameraController& controller,
                    bool closeCamera);
// Opens a file with the desktop's program for it ("View in Album", "Edit Config.txt"):
// the window leaves full screen so that program can be seen, and takes the screen
// back when it could not be started. True when it was started.
bool OpenWithShell(platform::Display& display, const std::string& path);

}  // namespace vizora

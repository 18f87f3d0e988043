#include "app/activation.h"

#include "core/key_handler.h"
#include "platform/shell.h"

namespace vizora {

namespace {
constexpr uint32_t kScreenShotWaitMs = 8192;
constexpr uint32_t kOpenerMessageMs = 2000;
}  // namespace

void SetFullScreen(ProgramWindow& window, bool on) { window.display.SetFullScreen(on); }

void OwnScreen(ProgramWindow& window, bool owned) { window.program.renderer.screenOwned = owned; }

void Deactivate(ProgramWindow& window) {
  if (!window.active) return;
  window.active = false;
  window.display.Suspend();
  Program& program = window.program;
  program.renderer.displayMode = kDisplayBlack;
  SetFullScreen(window, false);
  OwnScreen(window, false);
  window.cameraClosedOnDeactivate = false;
  // A recording in progress keeps its state and its file; it goes on when frames
  // arrive again after reactivation.
  if (window.closeCameraOnDeactivate && program.camera.running()) {
    window.cameraClosedOnDeactivate = true;
    program.camera.CloseCamera();
  }
  RestoreBacklight(window.backlight);
  window.closeCameraOnDeactivate = true;
}

void Reactivate(ProgramWindow& window) {
  if (window.active) return;
  window.active = true;
  Program& program = window.program;
  CameraController& camera = program.camera;
  if (program.screenRecording && program.state == CaptureState::kCapturing &&
      EffectiveIndex(program.settings.CaptureMode) == kModePhoto) {
    // The user started a screen shot and has come back: the next frame is the shot.
    camera.snapshotEvent.Reset();
    camera.snapshotArmed = true;
    camera.snapshotEvent.Wait(kScreenShotWaitMs);
    camera.snapshotArmed = false;
    program.state = CaptureState::kIdle;
  }
  window.display.Resume();
  window.display.BringToFront();
  SetFullScreen(window, true);
  OwnScreen(window, true);
  // Starting Trovix again is how the user stops a screen recording: the Action key
  // ends or pauses it, as if pressed in the program.
  if (program.screenRecording && program.state == CaptureState::kCapturing &&
      !HandleKey(program, program.renderer.activeKeys.start)) {
    window.display.Post({platform::InputEvent::Kind::kQuit});
  }
  ApplyBacklight(window.backlight, Value(program.settings.Backlight));
  if (window.cameraClosedOnDeactivate) {
    if (window.reopenCamera) {
      window.reopenCamera();
    } else {
      camera.OpenCamera();
      camera.StartCapture();
    }
  }
  program.renderer.displayMode = kDisplayLive;
}

void MinimizeWindow(ProgramWindow& window, bool closeCamera) {
  window.closeCameraOnDeactivate = closeCamera;
  SetFullScreen(window, false);
  window.display.Minimize();
  // Not every desktop reports the minimising back; the window is in the background now.
  Deactivate(window);
}

bool OpenWithShell(ProgramWindow& window, const std::string& path) {
  SetFullScreen(window, false);
  const platform::EventPoster poster = window.display.Poster();
  const auto reportFailure = [poster](bool succeeded) {
    if (succeeded) return;
    platform::InputEvent event{platform::InputEvent::Kind::kPosted};
    event.param = kOpenerFailedMessage;
    poster.Post(event);
  };
  if (platform::OpenWithShell(path, reportFailure)) return true;
  OpenerFailed(window);
  return false;
}

void OpenerFailed(ProgramWindow& window) {
  Program& program = window.program;
  ShowStatusMessage(program.status, kOpenerFailedText, program.renderer.frameTick, kOpenerMessageMs);
  SetFullScreen(window, true);
}

}  // namespace vizora

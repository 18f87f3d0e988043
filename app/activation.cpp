#include "app/activation.h"

#include "app/backlight.h"
#include "core/capture_state.h"
#include "core/key_handler.h"
#include "core/run_mode.h"
#include "core/settings_table.h"
#include "core/status_message.h"
#include "image/preview_renderer.h"
#include "platform/shell.h"

namespace vizora {

namespace {
constexpr uint32_t kScreenShotWaitMs = 8192;
constexpr uint32_t kOpenerMessageMs = 2000;
}

void SetFullScreen(platform::Display& display, bool on) { display.SetFullScreen(on); }

void OwnScreen(bool owned) { Renderer().screenOwned = owned; }

void Deactivate(ActivationState& state, platform::Display& display, CameraController& controller) {
  if (!state.active) return;
  state.active = false;
  display.Suspend();
  Renderer().displayMode = kDisplayBlack;
  SetFullScreen(display, false);
  OwnScreen(false);
  state.cameraClosedOnDeactivate = false;
  // A recording in progress keeps its state and its file; it goes on when frames
  // arrive again after reactivation.
  if (state.closeCameraOnDeactivate && controller.running()) {
    state.cameraClosedOnDeactivate = true;
    controller.CloseCamera();
  }
  RestoreBacklight();
  state.closeCameraOnDeactivate = true;
}

void Reactivate(ActivationState& state, platform::Display& display, CameraController& controller) {
  if (state.active) return;
  state.active = true;
  std::atomic<CaptureState>& captureState = CurrentCaptureState();
  if (TrovixMode() && captureState == CaptureState::kCapturing &&
      EffectiveIndex(Settings().CaptureMode) == kModePhoto) {
    // The user started a screen shot and has come back: the next frame is the shot.
    controller.snapshotEvent.Reset();
    controller.snapshotArmed = true;
    controller.snapshotEvent.Wait(kScreenShotWaitMs);
    controller.snapshotArmed = false;
    captureState = CaptureState::kIdle;
  }
  display.Resume();
  display.BringToFront();
  SetFullScreen(display, true);
  OwnScreen(true);
  // Starting Trovix again is how the user stops a screen recording: the Action key
  // ends or pauses it, as if pressed in the program.
  if (TrovixMode() && captureState == CaptureState::kCapturing && !HandleKey(ActiveKeyList().start)) {
    display.Post({platform::InputEvent::Kind::kQuit});
  }
  ApplyBacklight(Value(Settings().Backlight));
  if (state.cameraClosedOnDeactivate) {
    controller.OpenCamera();
    controller.StartCapture();
  }
  Renderer().displayMode = kDisplayLive;
}

void MinimizeWindow(ActivationState& state, platform::Display& display, CameraController& controller,
                    bool closeCamera) {
  state.closeCameraOnDeactivate = closeCamera;
  SetFullScreen(display, false);
  display.Minimize();
  // Not every desktop reports the minimising back; the window is in the background now.
  Deactivate(state, display, controller);
}

bool OpenWithShell(platform::Display& display, const std::string& path) {
  SetFullScreen(display, false);
  const platform::EventPoster poster = display.Poster();
  const auto reportFailure = [poster](bool succeeded) {
    if (succeeded) return;
    platform::InputEvent event{platform::InputEvent::Kind::kPosted};
    event.param = kOpenerFailedMessage;
    poster.Post(event);
  };
  if (platform::OpenWithShell(path, reportFailure)) return true;
  OpenerFailed(display);
  return false;
}

void OpenerFailed(platform::Display& display) {
  ShowStatusMessage(kOpenerFailedText, Renderer().frameTick, kOpenerMessageMs);
  SetFullScreen(display, true);
}

}  // namespace vizora

#include "app/camera_presence.h"

#include <cstdio>

#include "platform/tick.h"

namespace vizora {

void CameraPresence::Connect(Sources sources) {
  Stop();
  sources_ = std::move(sources);
}

void CameraPresence::HandlePlug(void* context, int32_t arrived) {
  // The module's thread: only hand the event on.
  const CameraPresence& presence = *static_cast<const CameraPresence*>(context);
  if (presence.sources_.post) presence.sources_.post(arrived != 0);
}

void CameraPresence::BeforeStart(const CaptureBackend& source) const {
  if (&source != sources_.camera || sources_.extension.Configure == nullptr) return;
  const SettingsTable& settings = program_.settings;
  const std::string& path = sources_.cameraPath;
  sources_.extension.Configure(path.empty() ? nullptr : path.c_str(), Value(settings.MaxFps),
                               Value(settings.PixelOrder) == 1 ? 1 : 0);
}

// Opens and starts whatever source the controller has; the caller holds its lock.
bool CameraPresence::OpenCurrentSource() {
  CameraController& camera = program_.camera;
  if (camera.OpenCamera() == 0) return false;
  camera.RefreshGeometry();
  return camera.StartCapture() != 0;
}

bool CameraPresence::TryCamera() {
  CameraController& camera = program_.camera;
  const CameraController::Guard guard = camera.Lock();
  if (!onCamera()) camera.SwitchSource(sources_.camera);
  waitingForBusyCamera_ = false;
  // Cleared before the camera starts, so that its first picture never shows the last
  // reason for the test picture; a camera that fails is followed by ShowTestPicture,
  // which puts the reason back before the test picture starts again.
  program_.status.standing = nullptr;
  return OpenCurrentSource();
}

// After the camera failed to open or start (or went away): the test picture, and the
// reason on screen.
bool CameraPresence::ShowTestPicture() {
  CameraController& camera = program_.camera;
  const CameraController::Guard guard = camera.Lock();
  const int32_t status = sources_.extension.GetStatus();
  waitingForBusyCamera_ = status == VIZORA_CAMERA_BUSY;
  lastTry_ = platform::TickCount();
  program_.status.standing = waitingForBusyCamera_ ? kCameraBusyText : kNoCameraText;
  camera.SwitchSource(sources_.testPicture);
  return OpenCurrentSource();
}

bool CameraPresence::Start() {
  if (!Follows()) {
    CameraController& camera = program_.camera;
    const CameraController::Guard guard = camera.Lock();
    if (camera.OpenCamera() == 0) {
      std::fprintf(stderr, "vizora: cannot open the camera\n");
      return false;
    }
    camera.RefreshGeometry();
    if (camera.StartCapture() == 0) {
      std::fprintf(stderr, "vizora: cannot start capturing\n");
      return false;
    }
    return true;
  }
  // Watching first: a camera plugged in while the first one is tried is not missed.
  watching_ = sources_.extension.SetPlugHandler(HandlePlug, this) != 0;
  if (TryCamera()) return true;
  return ShowTestPicture();
}

void CameraPresence::Reopen() {
  if (!Follows()) {
    program_.camera.OpenCamera();
    program_.camera.StartCapture();
    return;
  }
  // Back in front is a moment to try the camera again, whichever source ran before.
  if (!TryCamera()) ShowTestPicture();
}

void CameraPresence::OnPlug(bool arrived) {
  if (!Follows()) return;
  CameraController& camera = program_.camera;
  const CameraController::Guard guard = camera.Lock();
  // Closed on purpose (the window is in the background): Reopen decides later.
  if (!camera.opened()) return;
  if (onCamera()) {
    if (arrived) return;  // another camera; this one goes on
    const int32_t status = sources_.extension.GetStatus();
    if (status == VIZORA_CAMERA_STREAMING || status == VIZORA_CAMERA_READY) return;  // another one went
    ShowTestPicture();
    return;
  }
  if (arrived && !TryCamera()) ShowTestPicture();
}

std::optional<uint32_t> CameraPresence::RetryDelay() const {
  if (!waitingForBusyCamera_) return std::nullopt;
  const uint32_t waited = platform::TickCount() - lastTry_;
  return waited >= kBusyRetryMs ? 0 : kBusyRetryMs - waited;
}

void CameraPresence::Retry() {
  if (!waitingForBusyCamera_) return;
  // Not in the middle of a photo, a movie or a series, and not in the background.
  if (program_.state != CaptureState::kIdle || !program_.camera.opened()) {
    lastTry_ = platform::TickCount();
    return;
  }
  if (!TryCamera()) ShowTestPicture();
}

void CameraPresence::Stop() {
  if (watching_) sources_.extension.SetPlugHandler(nullptr, nullptr);
  watching_ = false;
}

}  // namespace vizora

#pragma once
// Where the live picture comes from when the camera module can tell whether it has a
// camera: the camera while one answers, else the test picture with a message that
// says why ("No camera", "Camera busy"). Cameras plugged in and pulled out are
// followed: the module reports them on a thread of its own, which only hands them to
// the user-interface thread (`post`); everything else here runs on that thread and
// drives the camera controller under its lock.
//
// A maker's camera library cannot tell any of this: with it the camera is opened
// once at start-up, and a camera that does not open ends the program as before.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/capture_backend.h"
#include "capture/oem_library_backend.h"
#include "core/program.h"

namespace vizora {

// The user-interface message a plug event becomes; the low bit is "a camera arrived".
inline constexpr intptr_t kCameraPlugMessage = 0x8200;
inline constexpr const char* kNoCameraText = "No camera";
inline constexpr const char* kCameraBusyText = "Camera busy";
// How often a camera that another program holds is asked again.
inline constexpr uint32_t kBusyRetryMs = 2000;

class CameraPresence {
 public:
  struct Sources {
    const CaptureBackend* camera = nullptr;       // the camera library's table
    const CaptureBackend* testPicture = nullptr;  // what is shown without a camera
    CameraModuleExtension extension;              // the module's own exports, if any
    std::string cameraPath;                       // "Camera:" of Config.txt; empty: the first camera
    // Hands a plug event to the user-interface thread, where it comes back through
    // OnPlug. Called on the module's thread.
    std::function<void(bool arrived)> post;
  };

  explicit CameraPresence(Program& program) : program_(program) {}
  CameraPresence(const CameraPresence&) = delete;
  CameraPresence& operator=(const CameraPresence&) = delete;
  ~CameraPresence() { Stop(); }

  void Connect(Sources sources);

  // Start-up, with the controller set up on the camera: the camera, or the test
  // picture and the message. False when nothing could be started.
  bool Start();
  // The window is back after the camera was closed in the background: the camera
  // again, or the test picture when it went (or is still missing) meanwhile.
  void Reopen();
  // A camera came or went (a posted plug event).
  void OnPlug(bool arrived);
  // While a busy camera is waited for: the time until the next try, else nothing.
  std::optional<uint32_t> RetryDelay() const;
  void Retry();
  // No more plug events; the program ends.
  void Stop();

  // Called by the controller before a source opens or starts: the camera module is
  // told the camera to use, the frame rate of "Max FPS" and the pixel order.
  void BeforeStart(const CaptureBackend& source) const;

  bool onCamera() const { return program_.camera.backend() == sources_.camera; }

 private:
  static void HandlePlug(void* context, int32_t arrived);
  bool Follows() const { return sources_.extension.followsCameras() && sources_.camera != nullptr; }
  bool OpenCurrentSource();
  bool TryCamera();
  bool ShowTestPicture();

  Program& program_;
  Sources sources_;
  bool watching_ = false;
  bool waitingForBusyCamera_ = false;
  uint32_t lastTry_ = 0;  // tick of the last try at a busy camera
};

}  // namespace vizora

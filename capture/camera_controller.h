#pragma once
// The one place that knows how to drive a camera: it chooses the camera source, owns
// the camera's property ranges, the size lists and the capture geometry, and keeps
// the state of the source.
//
//   closed ──OpenCamera──> opened ──StartCapture──> running
//     ^                      |  ^                      |
//     └─────CloseCamera──────┘  └───── End (any stop) ─┘
//
// Threads: every operation takes the controller's lock, so the user-interface thread
// (keys, menus, capture actions) and the interval worker never drive the source at
// the same time. A caller that needs several operations without another thread's in
// between (a snapshot request and the geometry change that arms it) holds Lock()
// around them; the lock is recursive. The source's capture thread never takes it: an
// End waits for that thread to pause. It reads only the snapshot flags, the source
// table and CaptureWindowCrop(), which are safe to read at any time.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "capture/capture_backend.h"
#include "capture/size_lists.h"
#include "core/model/device_profile.h"
#include "core/model/settings_table.h"
#include "image/capture_geometry.h"
#include "platform/event.h"

namespace vizora {

struct StatusLabels {
  std::string size;  // "640x480"
  std::string zoom;  // "200%", or "100%h" for a binned frame
};

class CameraController {
 public:
  CameraController(SettingsTable& settings, DeviceProfile& device) : settings_(settings), device_(device) {}
  CameraController(const CameraController&) = delete;
  CameraController& operator=(const CameraController&) = delete;

  struct Setup {
    const CaptureBackend* backend;  // the source chosen for the device
    FrameCallback frameCallback;
    bool screenRecording;           // the screen-recording mode: frames come from the screen
    Size2 screen;                   // the screen that is recorded, when recording the screen
    Rect captureWindow;             // "CaptureWindow:" of the configuration; width 0: whole screen
    std::function<void()> clearScreen;  // blacks out the screen before a snapshot; may be empty
    // Held by whoever draws the menus; the size lists change only under it, so a
    // menu is never drawn from a list that is half rebuilt. May be null.
    std::mutex* menuDrawingLock = nullptr;
    // Called under the lock just before the source opens (Init) or starts (Begin),
    // with that source: a camera module is told the frame rate and byte order the
    // settings ask for now. May be empty.
    std::function<void(const CaptureBackend& source)> beforeStart = nullptr;
  };

  using Guard = std::unique_lock<std::recursive_mutex>;
  // The controller's lock, for a sequence of operations.
  Guard Lock() { return Guard(mutex_); }
  // The lock if no other thread holds it; empty (owns_lock() false) otherwise.
  Guard TryLock() { return Guard(mutex_, std::try_to_lock); }

  // The source for the device, its property ranges and the size and zoom records.
  void SetUp(const Setup& setup);

  int32_t OpenCamera();
  int32_t StartCapture();
  int32_t CloseCamera();
  int32_t ApplyProperty(Setting& property);
  int32_t ApplyExposure();
  int32_t ApplyGeometry(bool photoMode, bool wysiwyg);
  void RefreshGeometry();
  // Back to the live picture after a capture: the preview's geometry, and the camera
  // started again where the capture left it stopped (an interval series takes shots
  // larger than the camera can stream one frame at a time, stopping it in between).
  void ResumePreview();
  int32_t SetFlash(bool on);
  void FormatStatusLabels();
  // Relabels a size list after its aspect changed.
  void UpdateSizeLabelsFor(bool photo);
  bool IsStreamableSize(Size2 size) const;

  // What the capture thread and the capture actions use.
  const CaptureBackend* backend() const { return backend_; }
  CaptureGeometry applied() const;
  // The part of each delivered frame that is kept; nothing when all of it is (capture thread).
  std::optional<Rect> CaptureWindowCrop() const;
  CaptureGeometry shown() const;
  StatusLabels labels() const;
  bool opened() const { return opened_; }
  bool running() const { return running_; }
  const ResolutionTable& resolutions() const { return resolutions_; }
  std::optional<Rect> recordedArea() const;

  // The snapshot handshake with the thread that wants a photo.
  std::atomic<bool> snapshotArmed{false};
  std::atomic<bool> snapshotRequested{false};
  platform::Event snapshotEvent{platform::Event::Mode::kManualReset};

  // Stops a running capture without closing the camera.
  void StopRunning();
  // Stops and starts a running capture again, so that the source reads what it is
  // told only at its start (the frame rate, the byte order) anew.
  void RestartCapture();
  // Another source for the live picture (a camera that came or went): the current one
  // stops and closes; the new one stays closed until OpenCamera. Settings, size lists
  // and geometry are kept.
  void SwitchSource(const CaptureBackend* backend);

 private:
  void ConfigureCamera();
  int32_t PropertyId(const Setting& property) const;
  void SetRanges();
  BeginParams MakeBeginParams() const;
  void ArmSnapshot();

  void SetApplied(const CaptureGeometry& geometry);
  // Rebuilds or relabels the size lists where no menu is being drawn.
  std::unique_lock<std::mutex> HoldMenuDrawing();

  SettingsTable& settings_;
  DeviceProfile& device_;
  mutable std::recursive_mutex mutex_;
  std::mutex* menuDrawingLock_ = nullptr;
  std::atomic<const CaptureBackend*> backend_{nullptr};
  FrameCallback frameCallback_ = nullptr;
  std::function<void()> clearScreen_;
  std::function<void(const CaptureBackend&)> beforeStart_;
  bool screenRecording_ = false;
  Rect captureWindow_{};
  ResolutionTable resolutions_ = kResolutions;
  Size2 previewLimit_{320, 240};
  std::array<SettingItem, 5> effectItems_{{{"Normal", 1}, {"Grayscale", 2}, {"Sepia", 4}, {"Cool", 8}, {"Negative", 16}}};
  SizeList photoSizes_;
  SizeList videoSizes_;

  std::atomic<bool> opened_{false};
  std::atomic<bool> running_{false};
  int32_t appliedExposure_ = 0;

  // The geometries and labels are also read by the capture thread (cropping) and the
  // overlay, which must not wait for the controller's lock: they have their own.
  mutable std::mutex geometryMutex_;
  CaptureGeometry applied_{};
  CaptureGeometry shown_{};
  StatusLabels labels_;
};

}  // namespace vizora

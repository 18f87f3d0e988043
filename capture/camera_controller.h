#pragma once
// The one place that knows how to drive a camera: it chooses the camera source, owns
// the camera's property ranges, the size lists and the capture geometry, and keeps
// the state of the source.
//
//   closed ──OpenCamera──> opened ──StartCapture──> running
//     ^                      |  ^                      |
//     └─────CloseCamera──────┘  └───── End (any stop) ─┘
//
// Called from the user-interface thread (and the interval worker); the source's
// capture thread only reads the snapshot flags and the frame callback.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/device_profile.h"
#include "capture/capture_backend.h"
#include "core/settings_table.h"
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
    bool screenRecording;           // Trovix mode
    Size2 screen;                   // the screen that is recorded, in the Trovix mode
    Rect captureWindow;             // "CaptureWindow:" of the configuration; width 0: whole screen
    void (*clearScreen)();          // blacks out the screen before a snapshot
  };

  // The source for the device, its property ranges and the size and zoom records.
  void SetUp(const Setup& setup);

  int32_t OpenCamera();
  int32_t StartCapture();
  int32_t CloseCamera();
  int32_t ApplyProperty(Setting& property);
  int32_t ApplyExposure();
  int32_t ApplyGeometry(bool photoMode, bool wysiwyg);
  void RefreshGeometry();
  int32_t SetFlash(bool on);
  void FormatStatusLabels();
  // Relabels a size list after its aspect changed.
  void UpdateSizeLabelsFor(bool photo);
  bool IsStreamableSize(Size2 size) const;

  // What the capture thread and the capture actions use.
  const CaptureBackend* backend() const { return backend_; }
  const CaptureGeometry& applied() const { return applied_; }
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

 private:
  void ConfigureCamera();
  int32_t PropertyId(const Setting& property) const;
  void SetRanges();
  BeginParams MakeBeginParams() const;
  void ArmSnapshot();

  SettingsTable& settings_;
  DeviceProfile& device_;
  const CaptureBackend* backend_ = nullptr;
  FrameCallback frameCallback_ = nullptr;
  void (*clearScreen_)() = nullptr;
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
  // Changed only while nothing is captured; the capture thread reads it for cropping.
  CaptureGeometry applied_{};

  mutable std::mutex shownMutex_;  // the shown geometry and labels are read by the overlay
  CaptureGeometry shown_{};
  StatusLabels labels_;
};

// The program's controller.
CameraController& Controller();

}  // namespace vizora

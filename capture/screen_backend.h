#pragma once
// The camera source without a camera. It is one per program: the camera table's
// operations carry no object. When the program records the screen it
// delivers the desktop, so movies, photos and the webcam stream record the screen
// exactly as they record a camera; on a device without any camera it delivers a
// colour-bar test picture.
//
// The desktop is read in one of two ways (the ScreenCaptureMethod setting):
// "Standard" reads the X display; "Advanced" reads the topmost plane of a PXA27x LCD
// controller and falls back to "Standard" in the same frame when no plane can be read.
//
// Of the nine camera operations only Init, Begin, End and Deinit act; the others do
// nothing and report success.
//
//   closed ──Init──> opened ──Begin──> started ──End──> opened ──Deinit──> closed
//
// Begin without a frame callback leaves the source stopped.

#include <cstdint>

#include "capture/capture_backend.h"
#include "core/model/device_profile.h"
#include "core/model/settings_table.h"

namespace vizora {

const CaptureBackend& ScreenBackendTable();

// The size of the screen a recording captures: the X display's size, opened once and
// kept for the run. 0 x 0 when there is no X display (the recorded frames are black).
FrameSize RecordedScreenSize();

// What the source reads while it runs; set before Init. The settings (MaxFps paces
// the frames, ScreenCaptureMethod chooses how the desktop is read) must outlive the
// source's running.
struct ScreenSourceSetup {
  const SettingsTable* settings = nullptr;
  bool screenRecording = false;           // the desktop; otherwise the test picture
  LcdPlaneReader* planeReader = nullptr;  // this device's LCD controller, for "Advanced"; may be null
};
void SetUpScreenSource(const ScreenSourceSetup& setup);

}  // namespace vizora

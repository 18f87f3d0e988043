#pragma once
// The camera source without a camera. When the program records the screen it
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

#include "app/device_profile.h"
#include "capture/capture_backend.h"

namespace vizora {

const CaptureBackend& ScreenBackendTable();

// The size of the screen a recording captures: the X display's size, opened once and
// kept for the run. 0 x 0 when there is no X display (the recorded frames are black).
FrameSize RecordedScreenSize();

// The LCD controller reader of this device (null: none), for the "Advanced" method.
// Set once after device detection, before capture starts.
void SetScreenPlaneReader(LcdPlaneReader* reader);

}  // namespace vizora

#pragma once
// The text of every displayed frame: capture mode, picture size and zoom, recording
// indicators and counters, the webcam line, status messages, the menu, the two touch
// marks, the screen-recording hint and the About screen. Drawn into the preview
// picture after the camera picture and before it goes to the screen.

#include <cstdint>

#include "core/model/capture_progress.h"
#include "core/model/status_message.h"
#include "osd/text_context.h"

namespace vizora {

struct MenuTree;

// The blink phase runs freely on the frame clock from start-up.
struct BlinkClock {
  bool on = false;
  uint32_t lastToggle = 0;
};

// What one pass shows, sampled when the frame arrived.
struct OverlayFrame {
  uint32_t frameTick = 0;
  int32_t stateSnapshot = 0;  // CaptureState of the frame
  int32_t modeSnapshot = 0;   // CaptureMode index of the frame
  int32_t liveState = 0;      // CaptureState now
  bool smartphone = false;    // no touch screen: no touch marks
  bool screenRecording = false;
  const char* modeLabel = "";  // the capture mode's entry (" Photo >", "< Video >", ...)
  const char* sizeLabel = "";
  const char* zoomLabel = "";
  uint32_t conversionMs = 0;  // shown while a screen mode is edited
};

// One pass. The status message is dropped here once its time is up.
void DrawOverlayPass(TextContext& text, BlinkClock& blink, const OverlayFrame& frame, const MenuTree& menus,
                     StatusMessage& message, const CaptureProgress& progress);

}  // namespace vizora

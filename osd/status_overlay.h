#pragma once
// The text of every displayed frame: capture mode, picture size and zoom, recording
// indicators and counters, the webcam line, status messages, the menu, the two touch
// marks, the screen-recording hint and the About screen. Drawn into the preview
// picture after the camera picture and before it goes to the screen.

#include <cstdint>

#include "core/capture_progress.h"
#include "core/status_message.h"
#include "osd/text_context.h"

namespace vizora {

class ImageBuffer;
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
  bool trovixMode = false;
  const char* sizeLabel = "";
  const char* zoomLabel = "";
  uint32_t conversionMs = 0;  // shown while a screen mode is edited
};

// One pass with explicit inputs. The status message is dropped here once its time is up.
void DrawOverlayPass(TextContext& text, BlinkClock& blink, const OverlayFrame& frame, const MenuTree& menus,
                     StatusMessage& message, const CaptureProgress& progress);

// The pass of the program, from its shared state; the renderer calls it for every
// frame and start-up once for the first screen.
void DrawOverlay(ImageBuffer& preview);
// Where the renderer puts text for the current orientation.
void SetPreviewTextArea(ImageBuffer& preview, int originX, int originY, int xStep, int yStep, int across, int down);

}  // namespace vizora

#pragma once
// The frame callback of every camera source: each frame is cropped, put in the right
// byte order, converted into the preview picture, drawn over by the status overlay,
// shown, and then handed to the capture actions. Runs on the source's capture thread.
//
// The camera table's frame callback is a plain function: it carries no object, so
// one program at a time receives the frames (SetFrameReceiver).

#include <cstddef>
#include <cstdint>

#include "core/renderer_state.h"
#include "image/capture_geometry.h"
#include "image/frame.h"
#include "platform/key_map.h"

namespace vizora {

struct Program;

// The program the frame callback delivers to; null: frames are dropped. Set before
// capture starts and cleared after it has ended.
void SetFrameReceiver(Program* program);
int32_t RenderFrame(uint8_t* data, uint32_t byteCount, int32_t* unused);
// The same for a given program (tests, benchmarks): the frame callback's result.
int32_t RenderFrameFor(Program& program, uint8_t* data, uint32_t byteCount);

// Moves the crop rectangle to the start of the frame memory, rows packed, and makes it
// the frame's size. A rectangle that does not fit the frame leaves it as it is.
void CropFrameInPlace(CaptureFrame& frame, const Rect& crop, uint32_t byteCount);
// A camera with the reversed pixel order delivers the two halves of every 32-bit group
// exchanged; this puts them back.
void ExchangeWordHalves(uint8_t* data, size_t byteCount);

// Copies a screen-sized picture to the program's window, or blacks it out when given
// nothing. Nothing happens while the window is not in front.
void WriteScreen(Program& program, const uint16_t* pixels);
// Draws the overlay on the preview picture and shows it, unless a frame is doing so.
void DrawOverlayAndShow(Program& program);

// Sets up text and keys for the `Orientation` setting and turns the window with it.
void ApplyOrientation(Program& program);
// The default key lists the orientations choose from, fetched once at start-up.
void SetDefaultKeyLists(RendererState& renderer, const platform::KeyList& portrait,
                        const platform::KeyList& landscape);

}  // namespace vizora

#pragma once
// The frame being processed: what a camera or screen source delivered, lent to the
// frame callback for the duration of one call.

#include <cstddef>
#include <cstdint>

namespace vizora {

enum FrameFormat : int32_t {
  kRgb24 = 0,    // bytes B, G, R; no source produces it, the encoders still take it
  kRgb565 = 1,   // little-endian words: red 15-11, green 10-5, blue 4-0 (the screen)
  kRgb555 = 2,   // little-endian words: red 14-10, green 9-5, blue 4-0 (overlay planes)
  kUyvy422 = 3,  // bytes Cb, Y0, Cr, Y1 per pixel pair (every camera)
};

struct CaptureFrame {
  uint32_t width;   // pixels per row; rows follow each other without gaps
  uint32_t height;
  int32_t format;   // FrameFormat
  uint8_t* data;    // owned by the source that delivered it
};

// The one descriptor of the frame in flight. The camera controller sets its size and
// format when capture starts (while the capture thread waits), sources and the renderer
// update it on the capture thread before each delivery.
CaptureFrame& SharedCaptureFrame();

// Bytes of a frame: 3 per pixel for kRgb24, 2 for every other format.
size_t FrameByteSize(uint32_t width, uint32_t height, int32_t format);

// XOR of the frame's whole 32-bit words: how the screen-recording mode tells an
// unchanged screen from a new one without coding it. 0 for a frame without pixels.
uint32_t FrameChecksum(const CaptureFrame& frame);

// The frame callback every source calls, once per frame, on its own thread:
// (frame memory, byte count, an integer the callback ignores) -> the consumer's result.
using FrameCallback = int32_t (*)(uint8_t* data, uint32_t byteCount, int32_t* unused);

}  // namespace vizora

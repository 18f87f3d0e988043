#pragma once
// Where the blocks of the coded (turned) picture come from in the capture frame, and
// the plain per-sample forming of one MCU's blocks, for every frame format, scale,
// sampling and orientation. Samples are level-shifted (-128) 16-bit values.

#include <cstddef>
#include <cstdint>

#include "media/builtin_encoder.h"

namespace vizora {

// The frame as the block former reads it.
struct BuiltinSource {
  const uint8_t* data;
  int32_t format;        // FrameFormat
  int32_t width;         // picture size before turning
  int32_t height;
  int32_t scale;         // 1, or 2 for a Uyvy422 frame twice the picture size
  JpegSampling sampling;
  uint32_t orientation;  // 0..3
};

// The coded picture's layout in MCUs; partial MCUs at the right and bottom are padded
// by repeating the last row and column.
struct BuiltinGeometry {
  int32_t outWidth, outHeight;  // after turning
  int32_t mcuWidth, mcuHeight;  // 16x16 (4:2:0), 16x8 (4:2:2), 8x8 (grey: one block)
  int32_t mcusAcross, mcusDown;
  int32_t lumaBlocks;           // per MCU: 4, 2 or 1; colour MCUs add Cb and Cr
  int32_t blocks;               // per MCU
};
BuiltinGeometry MakeBuiltinGeometry(int32_t width, int32_t height, JpegSampling sampling, uint32_t orientation);

// Forms the blocks of the MCU whose top left output pixel is (mcuX, mcuY): luma
// blocks in raster order within the MCU, then Cb, then Cr.
void FormMcuReference(const BuiltinSource& source, const BuiltinGeometry& geometry, int32_t mcuX, int32_t mcuY,
                      int16_t (*blocks)[64]);

// The same for an unturned Uyvy422 frame at scale 1 and an MCU wholly inside the
// picture; `topLeft` is the MCU's first pixel, `pitch` the frame's row length.
using FormUyvyMcuFn = void (*)(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int16_t (*blocks)[64]);
void FormUyvyMcuReference(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int16_t (*blocks)[64]);

}  // namespace vizora

// Input pictures into padded planes: each input kind taken apart (and colour
// converted where it is RGB), then the edges repeated into the MCU padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/geometry.h"

namespace ovlenc {

// Bytes of input a picture of the kind and size occupies (0 for an unknown kind).
size_t InputBytes(int kind, int width, int height);

// The coded layout of an input kind.
Sampling SamplingOfKind(int kind);

// RGB to YCbCr of one row pair, 4:2:0 (see RgbToYuv420Rows).
using RgbRowsFn = void (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b, int step, int rgbPitch,
                           int width, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr);

// Fills the padded planes in buffer (Y, Cb, Cr back to back, g's padded sizes);
// rgbRows converts the RGB kinds.
void ConvertToPlanes(int kind, const uint8_t* input, const Geometry& g, uint8_t* buffer,
                     RgbRowsFn rgbRows);

// Repeats the last real column into the padding columns and the last real row into
// the padding rows.
void PadPlane(uint8_t* plane, int pitch, int realWidth, int realHeight, int paddedHeight);

// RGB to YCbCr of one row pair, 4:2:0: Y per pixel, Cb and Cr per 2x2 pixels from
// their sums. r, g, b: two rows each (row stride rgbPitch), step bytes between pixels
// (1 or 3); width even.
void RgbToYuv420Rows(const uint8_t* r, const uint8_t* g, const uint8_t* b, int step, int rgbPitch,
                     int width, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr);

}  // namespace ovlenc

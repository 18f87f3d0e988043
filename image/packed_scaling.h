#pragma once
// Nearest-neighbour scaling of a packed 4:2:2 frame (bytes Cb, Y0, Cr, Y1 per pixel
// pair, rows of 2·W bytes, W even) into RGB565, in colour or grey. The turn is not a
// separate pass: the caller picks the start pixel and the two source steps so that the
// frame is read in the order the preview is written.
//
// Output pixel i of output row j reads frame pixel
//   startPixel + floor(i·step / 65536)·pixelStep + floor(j·step / 65536)·rowStep,
// where pixels are counted as y·W + x and the steps are 1, -1, W or -W. Every pixel
// addressed this way must lie inside the frame; the kernel has no frame size.

#include <cstdint>

namespace vizora {

// targetStride is in bytes; step is unsigned 16.16.
void ScalePackedToRgb565(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                         const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                         uint32_t step);
// Luma only: red and blue hold Y >> 3, green Y >> 2; the chroma bytes are not read.
void ScalePackedToGray565(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                          const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                          uint32_t step);

// The plain forms the fast ones are checked against (and used when they are forced).
void ScalePackedToRgb565Reference(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                                  const uint8_t* frame, int32_t startPixel, int32_t pixelStep,
                                  int32_t rowStep, uint32_t step);
void ScalePackedToGray565Reference(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                                   const uint8_t* frame, int32_t startPixel, int32_t pixelStep,
                                   int32_t rowStep, uint32_t step);

}  // namespace vizora

#pragma once
// Reduction of a packed 4:2:2 frame by exactly 2, 4 or 8 with a turn, converted to
// RGB565 with the studio-range matrix. No averaging: output pixel (x, y) takes the luma
// of frame pixel (N·x, N·y), and output pixels 2k and 2k+1 share the chroma pair of
// frame pixel (2k·N, N·y).
//
// The picture is floor(W/N) x floor(H/N) before the turn and is placed from the target
// origin as the turn code says (see preview_pixels.h). When the frame is not an exact
// multiple of the preview this is up to three pixels more than the preview has room
// for, so the kernel clips to the target area: targetWidth x targetHeight pixels from
// the origin. Nothing outside that area is written.

#include <cstdint>

namespace vizora {

void DecimatePackedToRgb565(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
                            int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                            int32_t factor, int32_t turn);

void DecimatePackedToRgb565Reference(const uint8_t* frame, int32_t frameStride, uint16_t* target,
                                     int32_t targetStride, int32_t targetWidth, int32_t targetHeight,
                                     int32_t width, int32_t height, int32_t factor, int32_t turn);

}  // namespace vizora

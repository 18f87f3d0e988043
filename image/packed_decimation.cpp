/*
 * Reduces a packed frame to a turned RGB565 picture, either through the kernel that
 * ActivePreviewKernels supplies or through a plain loop over the reduced picture's pixels that
 * spells out the arithmetic.
 */
#include "image/packed_decimation.h"

#include <cstddef>

#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

namespace vizora {

void DecimatePackedToRgb565Reference(const uint8_t* frame, int32_t frameStride, uint16_t* target,
                                     int32_t targetStride, int32_t targetWidth, int32_t targetHeight,
                                     int32_t width, int32_t height, int32_t factor, int32_t turn) {
  if (factor != 2 && factor != 4 && factor != 8) return;
  const int32_t w = width / factor;
  const int32_t h = height / factor;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = frame + static_cast<ptrdiff_t>(factor) * y * frameStride;
    for (int32_t x = 0; x < w; ++x) {
      const Placement at = PlaceTurned(turn, x, y, w, h);
      // Clipping has to follow the turn, since the target limits apply to the turned position and
      // not to x and y.
      if (at.row >= targetHeight || at.column >= targetWidth) continue;
      // With factor 4 and x = 3, the luma is byte 25 (Y0 of frame pixel 12) and the chroma pair
      // starts at byte 16 (frame pixel 8).
      const int32_t luma = row[2 * factor * x + 1];
      // The even output pixel's pair: frame pixel 2k·N starts at byte 4k·N. An odd
      // last pixel (odd w) still reads its own pair.
      const uint8_t* pair = row + 4 * factor * (x >> 1);
      // targetStride counts bytes, so the row is found through a byte pointer.
      uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(target) +
                                                  static_cast<ptrdiff_t>(at.row) * targetStride);
      out[at.column] = Rgb565FromStudio13(luma, pair[0], pair[2]);
    }
  }
}

void DecimatePackedToRgb565(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
                            int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                            int32_t factor, int32_t turn) {
  ActivePreviewKernels().decimate(frame, frameStride, target, targetStride, targetWidth, targetHeight, width,
                                  height, factor, turn);
}

}  // namespace vizora

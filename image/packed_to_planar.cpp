/*
 * Converts a packed frame one value at a time: a luma pass over the pixels, then a chroma pass
 * over the 2x2 blocks, each value placed through PlaceTurned. PackedToPlanar420 itself only
 * forwards to toPlanar of the active kernel table.
 */
#include "image/packed_to_planar.h"

#include <cstddef>

#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

namespace vizora {

void PackedToPlanar420Reference(const uint8_t* frame, int32_t frameStride, const Planes420& planes,
                                int32_t width, int32_t height, int32_t turn) {
  const int32_t w8 = width & ~7;
  const int32_t h8 = height & ~7;
  for (int32_t y = 0; y < h8; ++y) {
    const uint8_t* row = frame + static_cast<ptrdiff_t>(y) * frameStride;
    for (int32_t x = 0; x < w8; ++x) {
      const Placement at = PlaceTurned(turn, x, y, w8, h8);
      planes.y[static_cast<ptrdiff_t>(at.row) * planes.yStride + at.column] = row[2 * x + 1];
    }
  }
  const int32_t cw = w8 / 2;
  const int32_t ch = h8 / 2;
  for (int32_t y = 0; y < ch; ++y) {
    const uint8_t* upper = frame + static_cast<ptrdiff_t>(2 * y) * frameStride;
    const uint8_t* lower = upper + frameStride;
    for (int32_t x = 0; x < cw; ++x) {
      // Placed within the chroma extents, not the luma ones: a 16x8 frame turns its chroma inside
      // 8x4.
      const Placement at = PlaceTurned(turn, x, y, cw, ch);
      // Four bytes carry one pair, so chroma column x starts at byte 4x. Rows holding 10 and 13
      // give (10 + 13 + 1) >> 1 = 12.
      planes.cb[static_cast<ptrdiff_t>(at.row) * planes.cbStride + at.column] =
          static_cast<uint8_t>((upper[4 * x] + lower[4 * x] + 1) >> 1);
      planes.cr[static_cast<ptrdiff_t>(at.row) * planes.crStride + at.column] =
          static_cast<uint8_t>((upper[4 * x + 2] + lower[4 * x + 2] + 1) >> 1);
    }
  }
}

void PackedToPlanar420(const uint8_t* frame, int32_t frameStride, const Planes420& planes, int32_t width,
                       int32_t height, int32_t turn) {
  ActivePreviewKernels().toPlanar(frame, frameStride, planes, width, height, turn);
}

}  // namespace vizora

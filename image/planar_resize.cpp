/*
 * Walks the unturned output picture pixel by pixel, maps each position back to one luma and one
 * chroma sample, converts them to RGB565 and writes the result where PlaceTurned puts it.
 * ResizePlanarToRgb565 forwards to the active kernel table's resize instead.
 */
#include "image/planar_resize.h"

#include <algorithm>
#include <cstddef>

#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

namespace vizora {

void ResizePlanarToRgb565Reference(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                                   int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                                   int32_t vstep) {
  // With an extent of 1, de or ee would be 0 and the clamps below would yield index -1.
  if (dw < 2 || dh < 2 || pw < 2 || ph < 2) return;
  const int32_t de = dw & ~1;
  const int32_t ee = dh & ~1;
  // Rounds to the nearest sample: v = 3 at step 98304 (1.5) is 4.5 and gives 5. The product is
  // formed in 64 bits so that it cannot overflow.
  auto nearest = [](int32_t v, int32_t step) {
    return static_cast<ptrdiff_t>((static_cast<int64_t>(v) * step + 32768) >> 16);
  };
  for (int32_t y = 0; y < dh; ++y) {
    // An odd last row repeats the row above it, an odd last column the one before.
    const int32_t sy = std::min(y, ee - 1);
    const uint8_t* lumaRow = planes.y + nearest(sy, vstep) * planes.yStride;
    const ptrdiff_t chromaRow = nearest(sy / 2, vstep);
    const uint8_t* cbRow = planes.cb + chromaRow * planes.cbStride;
    const uint8_t* crRow = planes.cr + chromaRow * planes.crStride;
    for (int32_t x = 0; x < dw; ++x) {
      const int32_t sx = std::min(x, de - 1);
      // Halved after the clamp: with dw = 5, column 4 becomes 3 and shares chroma index 1.
      const ptrdiff_t chromaColumn = nearest(sx / 2, hstep);
      const Placement at = PlaceTurned(turn, x, y, dw, dh);
      uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(target) +
                                                  static_cast<ptrdiff_t>(at.row) * targetStride);
      out[at.column] = Rgb565FromStudio8(lumaRow[nearest(sx, hstep)], cbRow[chromaColumn], crRow[chromaColumn]);
    }
  }
}

void ResizePlanarToRgb565(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                          int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                          int32_t vstep) {
  ActivePreviewKernels().resize(planes, pw, ph, target, targetStride, dw, dh, turn, hstep, vstep);
}

}  // namespace vizora

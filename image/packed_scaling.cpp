/*
 * Resamples a packed 4:2:2 frame into RGB565 pixel by pixel, and forwards the general entry points
 * to the active kernels. The two reference functions run the scalar loop here directly, whichever
 * kernels are active. Colour and grey share one template, so both pick the same luma bytes.
 */
#include "image/packed_scaling.h"

#include <cstddef>

#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

namespace vizora {

namespace {

// Two 16.16 accumulators: the row's fraction carries from row to row, the pixel's
// from pixel to pixel and restarts at every row.
template <bool kGray>
void ScalePacked(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                 const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep, uint32_t step) {
  uint32_t rowAccumulator = 0;
  for (int32_t j = 0; j < rows; ++j) {
    // With step 98304 (1.5) the accumulator's whole part runs 0, 1, 3, 4. It is made signed before
    // the multiply, since an unsigned product with a negative rowStep would wrap instead of
    // walking backwards.
    const ptrdiff_t rowStart = startPixel + static_cast<ptrdiff_t>(rowAccumulator >> 16) * rowStep;
    uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(target) +
                                                static_cast<ptrdiff_t>(j) * targetStride);
    uint32_t pixelAccumulator = 0;
    for (int32_t i = 0; i < pixelsPerRow; ++i) {
      const ptrdiff_t p = rowStart + static_cast<ptrdiff_t>(pixelAccumulator >> 16) * pixelStep;
      // Luma sits in the odd bytes: pixel 5 reads byte 11, the second luma of the pair at bytes 8
      // to 11.
      const int32_t y = frame[2 * p + 1];
      if constexpr (kGray) {
        out[i] = Gray565(y);
      } else {
        // A pixel pair shares the chroma of its first four bytes.
        const uint8_t* pair = frame + 4 * (p >> 1);
        out[i] = Rgb565FromFullRange(y, pair[0], pair[2]);
      }
      // The sum wraps at 32 bits, so (pixelsPerRow - 1)·step must stay below 2^32, or reading
      // jumps back towards the row's start.
      pixelAccumulator += step;
    }
    rowAccumulator += step;
  }
}

}  // namespace

void ScalePackedToRgb565Reference(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                                  const uint8_t* frame, int32_t startPixel, int32_t pixelStep,
                                  int32_t rowStep, uint32_t step) {
  ScalePacked<false>(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep, step);
}

void ScalePackedToGray565Reference(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                                   const uint8_t* frame, int32_t startPixel, int32_t pixelStep,
                                   int32_t rowStep, uint32_t step) {
  ScalePacked<true>(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep, step);
}

void ScalePackedToRgb565(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                         const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                         uint32_t step) {
  // The kernel is looked up on each call, and the arguments pass through unchecked.
  ActivePreviewKernels().scaleRgb(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep,
                                  rowStep, step);
}

void ScalePackedToGray565(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                          const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                          uint32_t step) {
  ActivePreviewKernels().scaleGray(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep,
                                   rowStep, step);
}

}  // namespace vizora

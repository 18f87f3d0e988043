// The conversion into the planar working copy with SIMD, compiled once per instruction
// set: whole vectors of pairs are split into their four bytes by interleaved loads.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so it must keep
// naming this very file.
#define HWY_TARGET_INCLUDE "image/packed_to_planar_highway.cpp"
#include "image/preview_kernels_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "image/packed_to_planar.h"
#include "image/planar_420.h"
#include "image/preview_kernels_simd.h"
#include "image/preview_pixels.h"
#include "image/preview_simd.h"

#if VIZORA_PREVIEW_SIMD
HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Handles two frame rows per pass because they share one chroma row. The vector loop and the
// scalar loop after it use the same arithmetic as PackedToPlanar420Reference, so where one hands
// over to the other does not show in the planes.
void PackedToPlanar420Simd(const uint8_t* frame, int32_t frameStride, const Planes420& planes, int32_t width,
                           int32_t height, int32_t turn) {
  // The turned conversion serves only frames below 128 Ki pixels; it stays plain.
  if (turn != kTurnNone) {
    PackedToPlanar420Reference(frame, frameStride, planes, width, height, turn);
    return;
  }
  const hn::ScalableTag<uint8_t> d8;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d8));
  // Counted in pairs of four packed bytes: width 50 is cut to 48 and gives 24 pairs.
  const int32_t pairs = (width & ~7) / 2;
  const int32_t chromaRows = (height & ~7) / 2;
  for (int32_t cy = 0; cy < chromaRows; ++cy) {
    const uint8_t* upper = frame + static_cast<ptrdiff_t>(2 * cy) * frameStride;
    const uint8_t* lower = upper + frameStride;
    uint8_t* lumaUpper = planes.y + static_cast<ptrdiff_t>(2 * cy) * planes.yStride;
    uint8_t* lumaLower = lumaUpper + planes.yStride;
    uint8_t* cb = planes.cb + static_cast<ptrdiff_t>(cy) * planes.cbStride;
    uint8_t* cr = planes.cr + static_cast<ptrdiff_t>(cy) * planes.crStride;
    int32_t k = 0;
    // Runs only while a full vector of pairs remains, so no load or store passes the converted
    // width. With 16 lanes and 24 pairs it runs once and leaves k at 16.
    for (; k + lanes <= pairs; k += lanes) {
      hn::Vec<decltype(d8)> cbU, y0U, crU, y1U, cbL, y0L, crL, y1L;
      hn::LoadInterleaved4(d8, upper + 4 * k, cbU, y0U, crU, y1U);
      hn::LoadInterleaved4(d8, lower + 4 * k, cbL, y0L, crL, y1L);
      // Interleaving Y0 with Y1 restores pixel order: pair k fills luma columns 2k and 2k + 1.
      hn::StoreInterleaved2(y0U, y1U, d8, lumaUpper + 2 * k);
      hn::StoreInterleaved2(y0L, y1L, d8, lumaLower + 2 * k);
      hn::StoreU(hn::AverageRound(cbU, cbL), d8, cb + k);
      hn::StoreU(hn::AverageRound(crU, crL), d8, cr + k);
    }
    // Finishes the remaining pairs, 16 to 23 in that example, or the whole row when it is shorter
    // than one vector.
    for (; k < pairs; ++k) {
      lumaUpper[2 * k] = upper[4 * k + 1];
      lumaUpper[2 * k + 1] = upper[4 * k + 3];
      lumaLower[2 * k] = lower[4 * k + 1];
      lumaLower[2 * k + 1] = lower[4 * k + 3];
      cb[k] = static_cast<uint8_t>((upper[4 * k] + lower[4 * k] + 1) >> 1);
      cr[k] = static_cast<uint8_t>((upper[4 * k + 2] + lower[4 * k + 2] + 1) >> 1);
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();
#endif  // VIZORA_PREVIEW_SIMD

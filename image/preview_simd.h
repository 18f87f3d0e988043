// The vector pieces the fast preview kernels share. Each lane computes the frame (or
// plane) position of its own output pixel with the same integer steps as the reference
// forms, so the pixels are identical. Gathers of scattered words proved slow, so the
// bytes are fetched from windows: a few plain loads of the source row and lookups
// within registers pick each lane's bytes. Output rows that run along source rows use
// the windows directly; output rows that run down source columns (a quarter turn) are
// made eight at a time, whose source columns sit side by side, and transposed (x86
// sets with 256-bit registers and up). Gathers remain only for what the windows cannot
// cover. Pixels of a row that do not fill a whole vector, and rows the windows cannot
// serve, go through FinishRow with the per-pixel formulas of preview_pixels.h.
//
// Included once per instruction set from each kernel file's Highway passes, hence the
// guard that flips with HWY_TARGET_TOGGLE instead of #pragma once.
#if defined(VIZORA_IMAGE_PREVIEW_SIMD_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VIZORA_IMAGE_PREVIEW_SIMD_H_
#undef VIZORA_IMAGE_PREVIEW_SIMD_H_
#else
#define VIZORA_IMAGE_PREVIEW_SIMD_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/preview_pixels.h"

// The sets the kernel table dispatches to. Highway also compiles the build's static
// target (scalar on a plain x86-64 build); it is never dispatched to and gets no kernels.
#undef VIZORA_PREVIEW_SIMD
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
#define VIZORA_PREVIEW_SIMD 0
#else
#define VIZORA_PREVIEW_SIMD 1
#endif

// Sets whose quarter turns are made in transposed 8x8 tiles; the others gather them.
#undef VIZORA_ACROSS_TILES
#if HWY_TARGET <= HWY_AVX2 && HWY_ARCH_X86
#define VIZORA_ACROSS_TILES 1
#else
#define VIZORA_ACROSS_TILES 0
#endif

#if VIZORA_PREVIEW_SIMD
HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<int32_t>;
using V32 = hn::Vec<D32>;

// The shared tail: output pixels [from, to) of a row, one at a time.
template <class PixelFn>
HWY_INLINE void FinishRow(uint16_t* out, int32_t from, int32_t to, const PixelFn& pixel) {
  for (int32_t i = from; i < to; ++i) out[i] = pixel(i);
}

HWY_INLINE uint16_t* TargetRow(uint16_t* target, int32_t stride, int32_t row) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(target) + static_cast<ptrdiff_t>(row) * stride);
}

// Four bytes starting at each lane's byte offset.
HWY_INLINE V32 GatherWords(D32 d, const uint8_t* base, V32 offsets) {
  return hn::GatherOffset(d, reinterpret_cast<const int32_t*>(base), offsets);
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V ByteAt(D d, V words, int shift) {
  return hn::And(hn::ShiftRightSame(words, shift), hn::Set(d, 0xFF));
}

HWY_INLINE void StorePixels(D32 /*d*/, V32 pixels, uint16_t* out) {
  const hn::Rebind<uint16_t, D32> d16;
  hn::StoreU(hn::DemoteTo(d16, pixels), d16, out);
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V Clamp(D d, V v, int32_t high) { return hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, high)); }


// The studio-range matrix: red and blue drop kShift bits (13 for the decimation's
// coefficients, 11 for the resize's), green one bit fewer for its sixth bit.
template <int kShift>
HWY_INLINE V32 StudioToRgb565(D32 d, V32 y, V32 cb, V32 cr, int32_t ky, int32_t kr, int32_t kgb, int32_t kgr,
                              int32_t kb) {
  const V32 luma = hn::Mul(hn::Sub(y, hn::Set(d, 16)), hn::Set(d, ky));
  cb = hn::Sub(cb, hn::Set(d, 128));
  cr = hn::Sub(cr, hn::Set(d, 128));
  const V32 r = Clamp(d, hn::ShiftRight<kShift>(hn::Add(luma, hn::Mul(cr, hn::Set(d, kr)))), 31);
  const V32 g = Clamp(d,
                      hn::ShiftRight<kShift - 1>(
                          hn::Sub(luma, hn::Add(hn::Mul(cb, hn::Set(d, kgb)), hn::Mul(cr, hn::Set(d, kgr))))),
                      63);
  const V32 b = Clamp(d, hn::ShiftRight<kShift>(hn::Add(luma, hn::Mul(cb, hn::Set(d, kb)))), 31);
  return hn::Or(hn::Or(hn::ShiftLeft<11>(r), hn::ShiftLeft<5>(g)), b);
}

#if VIZORA_ACROSS_TILES
// Eight 8-pixel columns into eight 8-pixel rows.
HWY_INLINE void Transpose8x8(hn::Vec<hn::Full128<uint16_t>>* v) {
  const hn::Full128<uint16_t> d16;
  const hn::Full128<uint32_t> d32;
  const hn::Full128<uint64_t> d64;
  hn::Vec<decltype(d32)> a[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = hn::BitCast(d32, hn::InterleaveLower(d16, v[2 * i], v[2 * i + 1]));
    a[2 * i + 1] = hn::BitCast(d32, hn::InterleaveUpper(d16, v[2 * i], v[2 * i + 1]));
  }
  hn::Vec<decltype(d64)> b[8];
  for (int h = 0; h < 2; ++h) {  // columns 0-3, then 4-7
    const int o = 4 * h;
    b[o + 0] = hn::BitCast(d64, hn::InterleaveLower(d32, a[o + 0], a[o + 2]));
    b[o + 1] = hn::BitCast(d64, hn::InterleaveUpper(d32, a[o + 0], a[o + 2]));
    b[o + 2] = hn::BitCast(d64, hn::InterleaveLower(d32, a[o + 1], a[o + 3]));
    b[o + 3] = hn::BitCast(d64, hn::InterleaveUpper(d32, a[o + 1], a[o + 3]));
  }
  for (int i = 0; i < 4; ++i) {
    v[2 * i] = hn::BitCast(d16, hn::InterleaveLower(d64, b[i], b[4 + i]));
    v[2 * i + 1] = hn::BitCast(d16, hn::InterleaveUpper(d64, b[i], b[4 + i]));
  }
}
#endif

// ---------------------------------------------------------------- turns

// Output row `row` of a turned w x h picture, column c: the unturned pixel is
// (x0 + c·dx, y0 + c·dy).
struct TurnedRow {
  int32_t x0, dx, y0, dy;
};

HWY_INLINE TurnedRow SourceOfRow(int32_t turn, int32_t row, int32_t w, int32_t h) {
  switch (turn) {
    case kTurnLeft: return {w - 1 - row, 0, 0, 1};
    case kTurnRight: return {row, 0, h - 1, -1};
    case kTurnHalf: return {w - 1, -1, h - 1 - row, 0};
    default: return {0, 1, row, 0};
  }
}

// ---------------------------------------------------------------- windows

// The bytes row[offset] of every lane, from 2·lanes words of the row read with plain
// loads and picked out within registers. Prepared once for a set of offsets, then
// used on every row that is sampled at the same offsets. The window stays inside the
// row's rowBytes bytes.
template <class D>
struct ByteWindow {
  using V = hn::Vec<D>;
  int32_t base;
  decltype(hn::IndicesFromVec(D(), hn::Zero(D()))) indices;
  hn::Mask<D> firstHalf;
  V shift;
};

// False when the window cannot cover the offsets lowest..highest.
template <class D, class V = hn::Vec<D>>
HWY_INLINE bool PrepareWindow(D d, int32_t rowBytes, V offsets, int32_t lowest, int32_t highest,
                              ByteWindow<D>& window) {
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const int32_t span = 8 * lanes;
  window.base = std::min(lowest, rowBytes - span);
  if (window.base < 0 || highest - window.base >= span) return false;
  const V relative = hn::Sub(offsets, hn::Set(d, window.base));
  const V word = hn::ShiftRight<2>(relative);
  window.indices = hn::IndicesFromVec(d, hn::And(word, hn::Set(d, lanes - 1)));
  window.firstHalf = hn::Lt(word, hn::Set(d, lanes));
  window.shift = hn::ShiftLeft<3>(hn::And(relative, hn::Set(d, 3)));
  return true;
}

// The word holding each lane's byte; with offsets and rowBytes all multiples of 4 (pair
// boundaries) it is the lane's whole pair.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V PickWords(D d, const uint8_t* row, const ByteWindow<D>& window) {
  const int32_t* words = reinterpret_cast<const int32_t*>(row + window.base);
  return hn::IfThenElse(window.firstHalf, hn::TableLookupLanes(hn::LoadU(d, words), window.indices),
                        hn::TableLookupLanes(hn::LoadU(d, words + hn::Lanes(d)), window.indices));
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V PickBytes(D d, const uint8_t* row, const ByteWindow<D>& window) {
  return hn::And(hn::operator>>(PickWords(d, row, window), window.shift), hn::Set(d, 0xFF));
}

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();
#endif  // VIZORA_PREVIEW_SIMD

#endif  // VIZORA_IMAGE_PREVIEW_SIMD_H_

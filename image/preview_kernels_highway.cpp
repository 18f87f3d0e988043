// The preview kernels with SIMD, compiled once per instruction set. Each vector lane
// computes the frame (or plane) position of its own output pixel with the same integer
// steps as the reference forms, so the pixels are identical. Gathers of scattered
// words proved slow, so the bytes are fetched from windows: a few plain loads of the
// source row and lookups within registers pick each lane's bytes. Output rows that run
// along source rows use the windows directly; output rows that run down source columns
// (a quarter turn) are made eight at a time, whose source columns sit side by side,
// and transposed (x86 sets with 256-bit registers and up). Gathers remain only for
// what the windows cannot cover. The studio-range colour runs in 32-bit lanes, the
// scaler's full-range colour in 16-bit lanes. Pixels of a row that do not fill a whole
// vector, and rows the windows cannot serve, go through FinishRow with the per-pixel
// formulas of preview_pixels.h.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/preview_kernels_highway.cpp"
// Only the sets the program dispatches to; the rest use the reference forms.
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "image/packed_decimation.h"
#include "image/packed_scaling.h"
#include "image/packed_to_planar.h"
#include "image/planar_resize.h"
#include "image/planar_420.h"
#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// Never dispatched to; present because every compiled set defines the functions.
void ScalePackedToRgb565Simd(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                             const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                             uint32_t step) {
  ScalePackedToRgb565Reference(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep, step);
}
void ScalePackedToGray565Simd(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                              const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                              uint32_t step) {
  ScalePackedToGray565Reference(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep,
                                step);
}
void DecimatePackedToRgb565Simd(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
                                int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                                int32_t factor, int32_t turn) {
  DecimatePackedToRgb565Reference(frame, frameStride, target, targetStride, targetWidth, targetHeight, width, height,
                                  factor, turn);
}
void PackedToPlanar420Simd(const uint8_t* frame, int32_t frameStride, const Planes420& planes, int32_t width,
                           int32_t height, int32_t turn) {
  PackedToPlanar420Reference(frame, frameStride, planes, width, height, turn);
}
void ResizePlanarToRgb565Simd(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                              int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                              int32_t vstep) {
  ResizePlanarToRgb565Reference(planes, pw, ph, target, targetStride, dw, dh, turn, hstep, vstep);
}
bool ResizePackedToRgb565Simd(const uint8_t*, int32_t, int32_t, int32_t, uint16_t*, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int32_t) {
  return false;
}
#else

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

template <class D, class V = hn::Vec<D>>
HWY_INLINE V FullRangeToRgb565(D d, V y, V cb, V cr) {
  cb = hn::Sub(cb, hn::Set(d, 128));
  cr = hn::Sub(cr, hn::Set(d, 128));
  const V r = Clamp(d, hn::Add(hn::Add(y, cr), hn::ShiftRight<8>(hn::Mul(cr, hn::Set(d, 103)))), 255);
  const V g = Clamp(
      d, hn::Sub(y, hn::ShiftRight<8>(hn::Add(hn::Mul(cb, hn::Set(d, 88)), hn::Mul(cr, hn::Set(d, 183))))), 255);
  const V b = Clamp(d, hn::Add(hn::Add(y, cb), hn::ShiftRight<8>(hn::Mul(cb, hn::Set(d, 197)))), 255);
  return hn::Or(hn::Or(hn::ShiftLeft<8>(hn::And(r, hn::Set(d, 0xF8))), hn::ShiftLeft<3>(hn::And(g, hn::Set(d, 0xFC)))),
                hn::ShiftRight<3>(b));
}

// The same in 16-bit lanes, twice the pixels per instruction. 88·Cb + 183·Cr can
// exceed 16 bits, so it is taken as ((88·Cb + 55·Cr) >> 1) + 64·Cr shifted by 7 more:
// halving first and adding the even part after gives the same floor.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V FullRangeToRgb565Narrow(D d, V y, V cb, V cr) {
  cb = hn::Sub(cb, hn::Set(d, 128));
  cr = hn::Sub(cr, hn::Set(d, 128));
  const V r = Clamp(d, hn::Add(hn::Add(y, cr), hn::ShiftRight<8>(hn::Mul(cr, hn::Set(d, 103)))), 255);
  const V greenTerm = hn::Add(hn::ShiftRight<1>(hn::Add(hn::Mul(cb, hn::Set(d, 88)), hn::Mul(cr, hn::Set(d, 55)))),
                              hn::ShiftLeft<6>(cr));
  const V g = Clamp(d, hn::Sub(y, hn::ShiftRight<7>(greenTerm)), 255);
  const V b = Clamp(d, hn::Add(hn::Add(y, cb), hn::ShiftRight<8>(hn::Mul(cb, hn::Set(d, 197)))), 255);
  return hn::Or(hn::Or(hn::ShiftLeft<8>(hn::And(r, hn::Set(d, 0xF8))), hn::ShiftLeft<3>(hn::And(g, hn::Set(d, 0xFC)))),
                hn::ShiftRight<3>(b));
}

template <class V>
HWY_INLINE V GrayToRgb565(V y) {
  const V fifth = hn::ShiftRight<3>(y);
  return hn::Or(hn::Or(hn::ShiftLeft<11>(fifth), hn::ShiftLeft<5>(hn::ShiftRight<2>(y))), fifth);
}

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

// ---------------------------------------------------------------- stepping scaler

// Two vectors of pair words (Cb, Y0, Cr, Y1), each lane with the shift that finds its
// luma, into one vector of RGB565 pixels in 16-bit lanes (first's lanes low).
template <bool kGray, class D, class V = hn::Vec<D>>
HWY_INLINE hn::Vec<hn::Repartition<uint16_t, D>> PairsToRgb565(D d, V first, V firstShift, V second,
                                                                V secondShift) {
  const hn::Repartition<int16_t, D> d16;
  const hn::Rebind<int16_t, D> dHalf;
  const V byteMask = hn::Set(d, 0xFF);
  auto narrow = [&](V low, V high) { return hn::Combine(d16, hn::DemoteTo(dHalf, high), hn::DemoteTo(dHalf, low)); };
  const auto y = narrow(hn::And(hn::operator>>(first, firstShift), byteMask),
                        hn::And(hn::operator>>(second, secondShift), byteMask));
  const hn::Repartition<uint16_t, D> du16;
  if constexpr (kGray) {
    return hn::BitCast(du16, GrayToRgb565(y));
  } else {
    const auto cb = narrow(hn::And(first, byteMask), hn::And(second, byteMask));
    const auto cr = narrow(ByteAt(d, first, 16), ByteAt(d, second, 16));
    return hn::BitCast(du16, FullRangeToRgb565Narrow(d16, y, cb, cr));
  }
}

HWY_INLINE int32_t LoadWord(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

template <bool kGray>
HWY_INLINE uint16_t PackedWordToPixel(int32_t word, int32_t lumaShift) {
  const int32_t y = (word >> lumaShift) & 0xFF;
  if constexpr (kGray) {
    return Gray565(y);
  } else {
    return Rgb565FromFullRange(y, word & 0xFF, (word >> 16) & 0xFF);
  }
}

// Along a frame row (pixel step ±1) the pairs one vector needs lie within 2·lanes
// words of each other for steps below about 4, so two plain loads and two lookups
// within registers fetch them. The window is pulled back from the row's end so it
// never reaches past the last pair the row samples. Rows too short for a window go
// through the tail helper. Returns false for steps too large for the window.
template <bool kGray>
bool ScaleAlongRows(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                    const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep, uint32_t step) {
  const D32 d;
  const hn::RebindToUnsigned<D32> du;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const int32_t window = 2 * lanes;
  if ((((static_cast<uint64_t>(lanes) - 1) * step) >> 16) / 2 + 2 > static_cast<uint64_t>(window)) return false;
  auto sourcePixel = [&](int32_t rowStart, int32_t i) {
    return rowStart + static_cast<int32_t>((static_cast<uint32_t>(i) * step) >> 16) * pixelStep;
  };
  const auto laneAccumulators = hn::Mul(hn::Iota(du, 0), hn::Set(du, step));
  const V32 pixelSteps = hn::Set(d, pixelStep);
  const V32 one = hn::Set(d, 1);
  const V32 lowLumaShift = hn::Set(d, 8);
  const V32 lanesV = hn::Set(d, lanes);
  const V32 indexMask = hn::Set(d, lanes - 1);
  const int32_t* words = reinterpret_cast<const int32_t*>(frame);
  uint32_t rowAccumulator = 0;
  for (int32_t j = 0; j < rows; ++j) {
    const int32_t rowStart = startPixel + static_cast<int32_t>(rowAccumulator >> 16) * rowStep;
    rowAccumulator += step;
    uint16_t* out = TargetRow(target, targetStride, j);
    const int32_t firstWord = rowStart >> 1;
    const int32_t lastWord = sourcePixel(rowStart, pixelsPerRow - 1) >> 1;
    const int32_t highestWord = std::max(firstWord, lastWord);
    int32_t i = 0;
    if (highestWord - std::min(firstWord, lastWord) + 1 >= window) {
      const V32 rowStarts = hn::Set(d, rowStart);
      // The pairs and luma shifts of the `lanes` pixels from output pixel `at`.
      auto fetch = [&](int32_t at, V32& lumaShift) {
        const auto accumulators = hn::Add(laneAccumulators, hn::Set(du, static_cast<uint32_t>(at) * step));
        const V32 p = hn::Add(rowStarts, hn::Mul(hn::BitCast(d, hn::ShiftRight<16>(accumulators)), pixelSteps));
        const int32_t lowest = std::min(sourcePixel(rowStart, at), sourcePixel(rowStart, at + lanes - 1)) >> 1;
        const int32_t base = std::min(lowest, highestWord - window + 1);
        const V32 offset = hn::Sub(hn::ShiftRight<1>(p), hn::Set(d, base));
        const auto indices = hn::IndicesFromVec(d, hn::And(offset, indexMask));
        lumaShift = hn::Add(hn::ShiftLeft<4>(hn::And(p, one)), lowLumaShift);
        return hn::IfThenElse(hn::Lt(offset, lanesV), hn::TableLookupLanes(hn::LoadU(d, words + base), indices),
                              hn::TableLookupLanes(hn::LoadU(d, words + base + lanes), indices));
      };
      for (; i + 2 * lanes <= pixelsPerRow; i += 2 * lanes) {
        V32 firstShift, secondShift;
        const V32 first = fetch(i, firstShift);
        const V32 second = fetch(i + lanes, secondShift);
        const auto pixels = PairsToRgb565<kGray>(d, first, firstShift, second, secondShift);
        hn::StoreU(pixels, hn::DFromV<decltype(pixels)>(), out + i);
      }
    }
    FinishRow(out, i, pixelsPerRow, [&](int32_t k) {
      const int32_t p = sourcePixel(rowStart, k);
      return PackedWordToPixel<kGray>(LoadWord(frame + 4 * static_cast<ptrdiff_t>(p >> 1)), (p & 1) != 0 ? 24 : 8);
    });
  }
  return true;
}

#undef VIZORA_ACROSS_TILES
#if HWY_TARGET <= HWY_AVX2 && HWY_ARCH_X86
#define VIZORA_ACROSS_TILES 1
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

// Across frame rows (pixel step ±W) each output row is a frame column. Eight output
// rows at a time: for each output pixel the band's eight pairs sit side by side in
// one frame row, so they come from two plain loads and lookups within registers, as
// along a row; eight such columns of converted pixels are transposed into eight rows.
// Bands whose columns are too far apart or too near the frame's side, and the pixels
// past the last group of eight, go through the tail helper.
template <bool kGray>
void ScaleAcrossRows(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                     const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep, uint32_t step) {
  const hn::CappedTag<int32_t, 8> d;
  const hn::Rebind<uint16_t, decltype(d)> d16;
  using V = hn::Vec<decltype(d)>;
  constexpr int32_t kRows = 8;
  const int32_t width = pixelStep < 0 ? -pixelStep : pixelStep;
  const int32_t startRowPixel = startPixel / width * width;
  const int32_t startColumn = startPixel - startRowPixel;
  const int32_t* words = reinterpret_cast<const int32_t*>(frame);
  auto part = [step](int32_t n, int32_t sourceStep) {
    return static_cast<int32_t>((static_cast<uint32_t>(n) * step) >> 16) * sourceStep;
  };
  for (int32_t j0 = 0; j0 < rows; j0 += kRows) {
    const int32_t band = std::min(kRows, rows - j0);
    alignas(32) int32_t columns[kRows];
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (int32_t t = 0; t < band; ++t) {
      columns[t] = startColumn + part(j0 + t, rowStep);
      lowest = std::min(lowest, columns[t] >> 1);
      highest = std::max(highest, columns[t] >> 1);
    }
    // The window may take any pairs of the frame row, so it only has to stay inside it.
    const int32_t base = std::min(lowest, width / 2 - 2 * kRows);
    int32_t k0 = 0;
    if (band == kRows && base >= 0 && highest - base < 2 * kRows) {
      const V column = hn::Load(d, columns);
      const V offset = hn::Sub(hn::ShiftRight<1>(column), hn::Set(d, base));
      const auto indices = hn::IndicesFromVec(d, hn::And(offset, hn::Set(d, kRows - 1)));
      const auto firstHalf = hn::Lt(offset, hn::Set(d, kRows));
      const V lumaShift = hn::Add(hn::ShiftLeft<4>(hn::And(column, hn::Set(d, 1))), hn::Set(d, 8));
      auto fetch = [&](int32_t k) {
        const int32_t* row = words + ((startRowPixel + part(k, pixelStep)) >> 1) + base;
        return hn::IfThenElse(firstHalf, hn::TableLookupLanes(hn::LoadU(d, row), indices),
                              hn::TableLookupLanes(hn::LoadU(d, row + kRows), indices));
      };
      for (; k0 + kRows <= pixelsPerRow; k0 += kRows) {
        hn::Vec<decltype(d16)> tile[kRows];
#if HWY_TARGET <= HWY_AVX3
        // Four columns per conversion fill the 512-bit registers.
        const hn::Twice<decltype(d)> dWide;
        const hn::Repartition<uint16_t, decltype(d)> dHalf;
        const auto wideShift = hn::Combine(dWide, lumaShift, lumaShift);
        for (int32_t k = 0; k < kRows; k += 4) {
          const auto pixels = PairsToRgb565<kGray>(dWide, hn::Combine(dWide, fetch(k0 + k + 1), fetch(k0 + k)),
                                                   wideShift, hn::Combine(dWide, fetch(k0 + k + 3), fetch(k0 + k + 2)),
                                                   wideShift);
          const auto low = hn::LowerHalf(dHalf, pixels);
          const auto high = hn::UpperHalf(dHalf, pixels);
          tile[k] = hn::LowerHalf(d16, low);
          tile[k + 1] = hn::UpperHalf(d16, low);
          tile[k + 2] = hn::LowerHalf(d16, high);
          tile[k + 3] = hn::UpperHalf(d16, high);
        }
#else
        for (int32_t k = 0; k < kRows; k += 2) {
          const auto pixels = PairsToRgb565<kGray>(d, fetch(k0 + k), lumaShift, fetch(k0 + k + 1), lumaShift);
          tile[k] = hn::LowerHalf(d16, pixels);
          tile[k + 1] = hn::UpperHalf(d16, pixels);
        }
#endif
        Transpose8x8(tile);
        for (int32_t t = 0; t < kRows; ++t) hn::StoreU(tile[t], d16, TargetRow(target, targetStride, j0 + t) + k0);
      }
    }
    for (int32_t t = 0; t < band; ++t) {
      const int32_t rowStart = startRowPixel + columns[t];
      FinishRow(TargetRow(target, targetStride, j0 + t), k0, pixelsPerRow, [&](int32_t k) {
        const int32_t p = rowStart + part(k, pixelStep);
        return PackedWordToPixel<kGray>(LoadWord(frame + 4 * static_cast<ptrdiff_t>(p >> 1)), (p & 1) != 0 ? 24 : 8);
      });
    }
  }
}
#endif

// Any steps, each lane's pair fetched with a gather: for steps too large for the
// windows and for sets without the across tiles.
template <bool kGray>
void ScaleWithGathers(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                      const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep, uint32_t step) {
  const D32 d;
  const hn::RebindToUnsigned<D32> du;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const auto laneAccumulators = hn::Mul(hn::Iota(du, 0), hn::Set(du, step));
  const V32 pixelSteps = hn::Set(d, pixelStep);
  uint32_t rowAccumulator = 0;
  for (int32_t j = 0; j < rows; ++j) {
    const int32_t rowStart = startPixel + static_cast<int32_t>(rowAccumulator >> 16) * rowStep;
    rowAccumulator += step;
    uint16_t* out = TargetRow(target, targetStride, j);
    int32_t i = 0;
    for (; i + lanes <= pixelsPerRow; i += lanes) {
      const auto accumulators = hn::Add(laneAccumulators, hn::Set(du, static_cast<uint32_t>(i) * step));
      const V32 p = hn::Add(hn::Set(d, rowStart), hn::Mul(hn::BitCast(d, hn::ShiftRight<16>(accumulators)), pixelSteps));
      // The pair's four bytes Cb, Y0, Cr, Y1; an odd pixel takes Y1.
      const V32 pair = GatherWords(d, frame, hn::ShiftLeft<1>(hn::And(p, hn::Set(d, ~1))));
      const V32 lumaShift = hn::Add(hn::ShiftLeft<4>(hn::And(p, hn::Set(d, 1))), hn::Set(d, 8));
      const V32 y = hn::And(hn::operator>>(pair, lumaShift), hn::Set(d, 0xFF));
      if constexpr (kGray) {
        StorePixels(d, GrayToRgb565(y), out + i);
      } else {
        StorePixels(d, FullRangeToRgb565(d, y, ByteAt(d, pair, 0), ByteAt(d, pair, 16)), out + i);
      }
    }
    FinishRow(out, i, pixelsPerRow, [&](int32_t k) {
      const int32_t p = rowStart + static_cast<int32_t>((static_cast<uint32_t>(k) * step) >> 16) * pixelStep;
      return PackedWordToPixel<kGray>(LoadWord(frame + 4 * static_cast<ptrdiff_t>(p >> 1)), (p & 1) != 0 ? 24 : 8);
    });
  }
}

template <bool kGray>
void ScalePacked(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows, const uint8_t* frame,
                 int32_t startPixel, int32_t pixelStep, int32_t rowStep, uint32_t step) {
  // The preview reads along frame rows (pixel step ±1, row step ±W) or across them
  // (pixel step ±W, row step ±1).
  const bool alongRows = pixelStep == 1 || pixelStep == -1;
  const bool acrossRows = rowStep == 1 || rowStep == -1;
  if (alongRows && ScaleAlongRows<kGray>(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep,
                                         rowStep, step)) {
    return;
  }
#ifdef VIZORA_ACROSS_TILES
  if (acrossRows && (pixelStep & 1) == 0) {
    ScaleAcrossRows<kGray>(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep, step);
    return;
  }
#endif
  (void)acrossRows;
  ScaleWithGathers<kGray>(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep, step);
}

void ScalePackedToRgb565Simd(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                             const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                             uint32_t step) {
  ScalePacked<false>(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep, step);
}

void ScalePackedToGray565Simd(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                              const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                              uint32_t step) {
  ScalePacked<true>(target, targetStride, pixelsPerRow, rows, frame, startPixel, pixelStep, rowStep, step);
}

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

// ---------------------------------------------------------------- decimation

// Any factor and turn with gathers: for factor 8, whose pixels lie too far apart for
// the windows, and for sets without the tiles below.
void DecimateWithGathers(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
                                int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                                int32_t factor, int32_t turn) {
  if (factor != 2 && factor != 4 && factor != 8) return;
  const D32 d;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const int32_t w = width / factor;
  const int32_t h = height / factor;
  const bool quarter = turn == kTurnLeft || turn == kTurnRight;
  const int32_t rows = std::min(quarter ? w : h, targetHeight);
  const int32_t columns = std::min(quarter ? h : w, targetWidth);
  const int32_t rowBytes = factor * frameStride;
  const V32 iota = hn::Iota(d, 0);
  for (int32_t r = 0; r < rows; ++r) {
    const TurnedRow source = SourceOfRow(turn, r, w, h);
    uint16_t* out = TargetRow(target, targetStride, r);
    int32_t c = 0;
    for (; c + lanes <= columns; c += lanes) {
      const V32 column = hn::Add(iota, hn::Set(d, c));
      const V32 x = hn::Add(hn::Set(d, source.x0), hn::Mul(column, hn::Set(d, source.dx)));
      const V32 y = hn::Add(hn::Set(d, source.y0), hn::Mul(column, hn::Set(d, source.dy)));
      const V32 rowOffset = hn::Mul(y, hn::Set(d, rowBytes));
      // Frame pixel N·x is even, so its luma is the Y0 of the pair starting at it;
      // the chroma comes from the pair of the even output pixel.
      const V32 lumaPair = GatherWords(d, frame, hn::Add(rowOffset, hn::Mul(x, hn::Set(d, 2 * factor))));
      const V32 chromaPair =
          GatherWords(d, frame, hn::Add(rowOffset, hn::Mul(hn::ShiftRight<1>(x), hn::Set(d, 4 * factor))));
      StorePixels(d,
                  StudioToRgb565<13>(d, ByteAt(d, lumaPair, 8), ByteAt(d, chromaPair, 0), ByteAt(d, chromaPair, 16),
                                     1192, 1634, 401, 833, 2065),
                  out + c);
    }
    FinishRow(out, c, columns, [&](int32_t k) {
      const int32_t x = source.x0 + k * source.dx;
      const uint8_t* row = frame + static_cast<ptrdiff_t>(source.y0 + k * source.dy) * rowBytes;
      const uint8_t* pair = row + 4 * factor * (x >> 1);
      return Rgb565FromStudio13(row[2 * factor * x + 1], pair[0], pair[2]);
    });
  }
}

// Unturned and half-turned output rows run along frame rows: windows prepared once per
// strip of output columns serve every row. Quarter-turned ones run down frame columns:
// eight at a time come from windows fixed for the band and are transposed.
void DecimatePackedToRgb565Simd(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
                                int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                                int32_t factor, int32_t turn) {
  if (factor != 2 && factor != 4) {
    DecimateWithGathers(frame, frameStride, target, targetStride, targetWidth, targetHeight, width, height, factor,
                        turn);
    return;
  }
  const bool quarter = turn == kTurnLeft || turn == kTurnRight;
#if !VIZORA_ACROSS_TILES
  if (quarter) {
    DecimateWithGathers(frame, frameStride, target, targetStride, targetWidth, targetHeight, width, height, factor,
                        turn);
    return;
  }
#endif
  const int32_t w = width / factor;
  const int32_t h = height / factor;
  const int32_t rows = std::min(quarter ? w : h, targetHeight);
  const int32_t columns = std::min(quarter ? h : w, targetWidth);
  const int32_t rowBytes = 2 * width;
  const int32_t pairBytes = 4 * (width / 2);  // whole pairs, so chroma windows start on one
  auto frameRow = [&](int32_t y) { return frame + static_cast<ptrdiff_t>(factor) * y * frameStride; };
  auto pixelAt = [&](int32_t x, int32_t y) {
    const uint8_t* row = frameRow(y);
    const uint8_t* pair = row + 4 * factor * (x >> 1);
    return Rgb565FromStudio13(row[2 * factor * x + 1], pair[0], pair[2]);
  };
  if (!quarter) {
    const D32 d;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
    const bool half = turn == kTurnHalf;
    const int32_t dx = half ? -1 : 1;
    const int32_t x0 = half ? w - 1 : 0;
    auto rowOf = [&](int32_t r) { return half ? h - 1 - r : r; };
    auto finishStrip = [&](int32_t from, int32_t to) {
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = rowOf(r);
        FinishRow(TargetRow(target, targetStride, r), from, to, [&](int32_t k) { return pixelAt(x0 + k * dx, y); });
      }
    };
    const V32 iota = hn::Iota(d, 0);
    int32_t c = 0;
    for (; c + lanes <= columns; c += lanes) {
      const V32 x = hn::Add(hn::Set(d, x0 + c * dx), hn::Mul(iota, hn::Set(d, dx)));
      const V32 lumaOffsets = hn::Add(hn::Mul(x, hn::Set(d, 2 * factor)), hn::Set(d, 1));
      const V32 chromaOffsets = hn::Mul(hn::ShiftRight<1>(x), hn::Set(d, 4 * factor));
      const int32_t xLow = std::min(x0 + c * dx, x0 + (c + lanes - 1) * dx);
      const int32_t xHigh = std::max(x0 + c * dx, x0 + (c + lanes - 1) * dx);
      ByteWindow<D32> lumaWindow, chromaWindow;
      if (!PrepareWindow(d, rowBytes, lumaOffsets, 2 * factor * xLow + 1, 2 * factor * xHigh + 1, lumaWindow) ||
          !PrepareWindow(d, pairBytes, chromaOffsets, 4 * factor * (xLow >> 1), 4 * factor * (xHigh >> 1),
                         chromaWindow)) {
        finishStrip(c, c + lanes);
        continue;
      }
      for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = frameRow(rowOf(r));
        const V32 pair = PickWords(d, row, chromaWindow);
        StorePixels(d,
                    StudioToRgb565<13>(d, PickBytes(d, row, lumaWindow), ByteAt(d, pair, 0), ByteAt(d, pair, 16),
                                       1192, 1634, 401, 833, 2065),
                    TargetRow(target, targetStride, r) + c);
      }
    }
    finishStrip(c, columns);
    return;
  }
#if VIZORA_ACROSS_TILES
  using D8 = hn::CappedTag<int32_t, 8>;
  const D8 d;
  const hn::Rebind<uint16_t, D8> d16;
  using V = hn::Vec<D8>;
  constexpr int32_t kRows = 8;
  const bool left = turn == kTurnLeft;
  auto columnOf = [&](int32_t r) { return left ? w - 1 - r : r; };
  auto rowOf = [&](int32_t c) { return left ? c : h - 1 - c; };
  for (int32_t r0 = 0; r0 < rows; r0 += kRows) {
    const int32_t band = std::min(kRows, rows - r0);
    alignas(32) int32_t xs[kRows];
    for (int32_t t = 0; t < kRows; ++t) xs[t] = columnOf(std::min(r0 + t, rows - 1));
    const V x = hn::Load(d, xs);
    const int32_t xLow = hn::GetLane(hn::MinOfLanes(d, x)), xHigh = hn::GetLane(hn::MaxOfLanes(d, x));
    int32_t c0 = 0;
    ByteWindow<D8> lumaWindow, chromaWindow;
    if (band == kRows &&
        PrepareWindow(d, rowBytes, hn::Add(hn::Mul(x, hn::Set(d, 2 * factor)), hn::Set(d, 1)),
                      2 * factor * xLow + 1, 2 * factor * xHigh + 1, lumaWindow) &&
        PrepareWindow(d, pairBytes, hn::Mul(hn::ShiftRight<1>(x), hn::Set(d, 4 * factor)), 4 * factor * (xLow >> 1),
                      4 * factor * (xHigh >> 1), chromaWindow)) {
      for (; c0 + kRows <= columns; c0 += kRows) {
        hn::Vec<decltype(d16)> tile[kRows];
        V luma[kRows], pairs[kRows];
        for (int32_t k = 0; k < kRows; ++k) {
          const uint8_t* row = frameRow(rowOf(c0 + k));
          luma[k] = PickBytes(d, row, lumaWindow);
          pairs[k] = PickWords(d, row, chromaWindow);
        }
#if HWY_TARGET <= HWY_AVX3
        const hn::Twice<D8> dWide;
        const hn::Repartition<uint16_t, D8> dHalf;
        for (int32_t k = 0; k < kRows; k += 2) {
          const auto pair = hn::Combine(dWide, pairs[k + 1], pairs[k]);
          const auto pixels = StudioToRgb565<13>(dWide, hn::Combine(dWide, luma[k + 1], luma[k]),
                                                 ByteAt(dWide, pair, 0), ByteAt(dWide, pair, 16), 1192, 1634, 401,
                                                 833, 2065);
          const auto narrow = hn::DemoteTo(dHalf, pixels);
          tile[k] = hn::LowerHalf(d16, narrow);
          tile[k + 1] = hn::UpperHalf(d16, narrow);
        }
#else
        for (int32_t k = 0; k < kRows; ++k) {
          tile[k] = hn::DemoteTo(d16, StudioToRgb565<13>(d, luma[k], ByteAt(d, pairs[k], 0), ByteAt(d, pairs[k], 16),
                                                         1192, 1634, 401, 833, 2065));
        }
#endif
        Transpose8x8(tile);
        for (int32_t t = 0; t < kRows; ++t) hn::StoreU(tile[t], d16, TargetRow(target, targetStride, r0 + t) + c0);
      }
    }
    for (int32_t t = 0; t < band; ++t) {
      const int32_t xt = columnOf(r0 + t);
      FinishRow(TargetRow(target, targetStride, r0 + t), c0, columns, [&](int32_t c) { return pixelAt(xt, rowOf(c)); });
    }
  }
#endif
}

// ---------------------------------------------------------------- packed to planar

void PackedToPlanar420Simd(const uint8_t* frame, int32_t frameStride, const Planes420& planes, int32_t width,
                           int32_t height, int32_t turn) {
  // The turned conversion serves only frames below 128 Ki pixels; it stays plain.
  if (turn != kTurnNone) {
    PackedToPlanar420Reference(frame, frameStride, planes, width, height, turn);
    return;
  }
  const hn::ScalableTag<uint8_t> d8;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d8));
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
    for (; k + lanes <= pairs; k += lanes) {
      hn::Vec<decltype(d8)> cbU, y0U, crU, y1U, cbL, y0L, crL, y1L;
      hn::LoadInterleaved4(d8, upper + 4 * k, cbU, y0U, crU, y1U);
      hn::LoadInterleaved4(d8, lower + 4 * k, cbL, y0L, crL, y1L);
      hn::StoreInterleaved2(y0U, y1U, d8, lumaUpper + 2 * k);
      hn::StoreInterleaved2(y0L, y1L, d8, lumaLower + 2 * k);
      hn::StoreU(hn::AverageRound(cbU, cbL), d8, cb + k);
      hn::StoreU(hn::AverageRound(crU, crL), d8, cr + k);
    }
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

// ---------------------------------------------------------------- planar resize

// Any turn with gathers: the form for sets without the tiles below.
void ResizeWithGathers(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                              int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                              int32_t vstep) {
  if (dw < 2 || dh < 2 || pw < 2 || ph < 2) return;
  const D32 d;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const int32_t de = dw & ~1;
  const int32_t ee = dh & ~1;
  const bool quarter = turn == kTurnLeft || turn == kTurnRight;
  const int32_t rows = quarter ? dw : dh;
  const int32_t columns = quarter ? dh : dw;
  // A gather fetches four bytes for one, so a vector may only run where the three
  // bytes after every sample still belong to its plane.
  const int32_t lumaEnd = planes.yStride * (ph - 1) + pw;
  const int32_t chromaRowsEnd = ph / 2 - 1;
  const int32_t cbEnd = planes.cbStride * chromaRowsEnd + pw / 2;
  const int32_t crEnd = planes.crStride * chromaRowsEnd + pw / 2;
  struct Sample {
    int32_t luma, cbOffset, crOffset;  // byte offsets in the three planes
  };
  auto nearest = [](int32_t v, int32_t step) { return (v * step + 32768) >> 16; };
  auto sampleAt = [&](int32_t x, int32_t y) {
    const int32_t sx = std::min(x, de - 1);
    const int32_t sy = std::min(y, ee - 1);
    const int32_t cx = nearest(sx / 2, hstep);
    const int32_t cy = nearest(sy / 2, vstep);
    return Sample{nearest(sy, vstep) * planes.yStride + nearest(sx, hstep), cy * planes.cbStride + cx,
                  cy * planes.crStride + cx};
  };
  const V32 iota = hn::Iota(d, 0);
  const V32 lastColumn = hn::Set(d, de - 1);
  const V32 lastRow = hn::Set(d, ee - 1);
  const V32 half = hn::Set(d, 32768);
  const V32 hsteps = hn::Set(d, hstep);
  const V32 vsteps = hn::Set(d, vstep);
  for (int32_t r = 0; r < rows; ++r) {
    const TurnedRow source = SourceOfRow(turn, r, dw, dh);
    uint16_t* out = TargetRow(target, targetStride, r);
    auto pixel = [&](int32_t k) {
      const Sample s = sampleAt(source.x0 + k * source.dx, source.y0 + k * source.dy);
      return Rgb565FromStudio8(planes.y[s.luma], planes.cb[s.cbOffset], planes.cr[s.crOffset]);
    };
    // Offsets only grow or only shrink along a row, so its ends bound them.
    const Sample first = sampleAt(source.x0, source.y0);
    const Sample last = sampleAt(source.x0 + (columns - 1) * source.dx, source.y0 + (columns - 1) * source.dy);
    const bool vectorsFit = std::max(first.luma, last.luma) + 3 < lumaEnd &&
                            std::max(first.cbOffset, last.cbOffset) + 3 < cbEnd &&
                            std::max(first.crOffset, last.crOffset) + 3 < crEnd;
    int32_t c = 0;
    if (vectorsFit) {
      for (; c + lanes <= columns; c += lanes) {
        const V32 column = hn::Add(iota, hn::Set(d, c));
        const V32 sx = hn::Min(hn::Add(hn::Set(d, source.x0), hn::Mul(column, hn::Set(d, source.dx))), lastColumn);
        const V32 sy = hn::Min(hn::Add(hn::Set(d, source.y0), hn::Mul(column, hn::Set(d, source.dy))), lastRow);
        const V32 lx = hn::ShiftRight<16>(hn::Add(hn::Mul(sx, hsteps), half));
        const V32 ly = hn::ShiftRight<16>(hn::Add(hn::Mul(sy, vsteps), half));
        const V32 cx = hn::ShiftRight<16>(hn::Add(hn::Mul(hn::ShiftRight<1>(sx), hsteps), half));
        const V32 cy = hn::ShiftRight<16>(hn::Add(hn::Mul(hn::ShiftRight<1>(sy), vsteps), half));
        const V32 luma = GatherWords(d, planes.y, hn::Add(hn::Mul(ly, hn::Set(d, planes.yStride)), lx));
        const V32 cb = GatherWords(d, planes.cb, hn::Add(hn::Mul(cy, hn::Set(d, planes.cbStride)), cx));
        const V32 cr = GatherWords(d, planes.cr, hn::Add(hn::Mul(cy, hn::Set(d, planes.crStride)), cx));
        StorePixels(d,
                    StudioToRgb565<11>(d, ByteAt(d, luma, 0), ByteAt(d, cb, 0), ByteAt(d, cr, 0), 298, 409, 100,
                                       208, 516),
                    out + c);
      }
    }
    FinishRow(out, c, columns, pixel);
  }
}


// Unturned and half-turned output rows run along a row of each plane: the byte
// windows above fetch them. Quarter-turned output rows run down a column of the
// planes: eight at a time, whose columns sit side by side in every plane row, are
// fetched by the same windows (fixed for the band) and transposed, as in the scaler.
// Whatever the windows cannot cover goes through the tail helper.
void ResizePlanarToRgb565Simd(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                              int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                              int32_t vstep) {
  if (dw < 2 || dh < 2 || pw < 2 || ph < 2) return;
  const bool quarter = turn == kTurnLeft || turn == kTurnRight;
#if !VIZORA_ACROSS_TILES
  if (quarter) {
    ResizeWithGathers(planes, pw, ph, target, targetStride, dw, dh, turn, hstep, vstep);
    return;
  }
#endif
  const int32_t de = dw & ~1;
  const int32_t ee = dh & ~1;
  const int32_t chromaWidth = pw / 2;
  auto nearest = [](int32_t v, int32_t step) { return (v * step + 32768) >> 16; };
  auto lumaRow = [&](int32_t y) {
    return planes.y + static_cast<ptrdiff_t>(nearest(std::min(y, ee - 1), vstep)) * planes.yStride;
  };
  auto chromaRow = [&](int32_t y) { return nearest(std::min(y, ee - 1) / 2, vstep); };
  auto pixelAt = [&](int32_t x, int32_t y) {
    const int32_t sx = std::min(x, de - 1);
    const int32_t cx = nearest(sx / 2, hstep);
    const ptrdiff_t cy = chromaRow(y);
    return Rgb565FromStudio8(lumaRow(y)[nearest(sx, hstep)], planes.cb[cy * planes.cbStride + cx],
                             planes.cr[cy * planes.crStride + cx]);
  };
  if (!quarter) {
    // Every output row samples the same columns, so the windows are prepared once per
    // strip of `lanes` output columns and used down all its rows.
    const D32 d;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
    const bool half = turn == kTurnHalf;
    const int32_t dx = half ? -1 : 1;
    const int32_t x0 = half ? dw - 1 : 0;
    auto rowOf = [&](int32_t r) { return half ? dh - 1 - r : r; };
    auto finishStrip = [&](int32_t from, int32_t to) {
      for (int32_t r = 0; r < dh; ++r) {
        const int32_t y = rowOf(r);
        FinishRow(TargetRow(target, targetStride, r), from, to, [&](int32_t k) { return pixelAt(x0 + k * dx, y); });
      }
    };
    const V32 iota = hn::Iota(d, 0);
    const V32 halfUnit = hn::Set(d, 32768);
    const V32 hsteps = hn::Set(d, hstep);
    int32_t c = 0;
    for (; c + lanes <= dw; c += lanes) {
      const V32 sx = hn::Min(hn::Add(hn::Set(d, x0 + c * dx), hn::Mul(iota, hn::Set(d, dx))), hn::Set(d, de - 1));
      const V32 lx = hn::ShiftRight<16>(hn::Add(hn::Mul(sx, hsteps), halfUnit));
      const V32 cx = hn::ShiftRight<16>(hn::Add(hn::Mul(hn::ShiftRight<1>(sx), hsteps), halfUnit));
      // Samples only grow (or, half turned, only shrink) along a row: its ends bound them.
      const int32_t sxA = std::min(x0 + c * dx, de - 1);
      const int32_t sxB = std::min(x0 + (c + lanes - 1) * dx, de - 1);
      const int32_t lxA = nearest(sxA, hstep), lxB = nearest(sxB, hstep);
      const int32_t cxA = nearest(sxA / 2, hstep), cxB = nearest(sxB / 2, hstep);
      ByteWindow<D32> lumaWindow, chromaWindow;
      if (!PrepareWindow(d, pw, lx, std::min(lxA, lxB), std::max(lxA, lxB), lumaWindow) ||
          !PrepareWindow(d, chromaWidth, cx, std::min(cxA, cxB), std::max(cxA, cxB), chromaWindow)) {
        finishStrip(c, c + lanes);
        continue;
      }
      // Two neighbouring output rows usually share a chroma row.
      ptrdiff_t lastChromaRow = -1;
      V32 cbv = hn::Zero(d), crv = hn::Zero(d);
      for (int32_t r = 0; r < dh; ++r) {
        const int32_t y = rowOf(r);
        const ptrdiff_t cy = chromaRow(y);
        const V32 yv = PickBytes(d, lumaRow(y), lumaWindow);
        if (cy != lastChromaRow) {
          cbv = PickBytes(d, planes.cb + cy * planes.cbStride, chromaWindow);
          crv = PickBytes(d, planes.cr + cy * planes.crStride, chromaWindow);
          lastChromaRow = cy;
        }
        StorePixels(d, StudioToRgb565<11>(d, yv, cbv, crv, 298, 409, 100, 208, 516),
                    TargetRow(target, targetStride, r) + c);
      }
    }
    finishStrip(c, dw);
    return;
  }
#if VIZORA_ACROSS_TILES
  using D8 = hn::CappedTag<int32_t, 8>;
  const D8 d;
  const hn::Rebind<uint16_t, D8> d16;
  using V = hn::Vec<D8>;
  constexpr int32_t kRows = 8;
  const bool left = turn == kTurnLeft;
  // Output row r shows column x of the unturned picture, output column c its row y.
  auto columnOf = [&](int32_t r) { return left ? dw - 1 - r : r; };
  auto rowOf = [&](int32_t c) { return left ? c : dh - 1 - c; };
  // The plane rows of a chunk of output columns are looked up once for all bands.
  constexpr int32_t kChunk = 64;
  const uint8_t* lumaRows[kChunk];
  const uint8_t* cbRows[kChunk];
  const uint8_t* crRows[kChunk];
  bool sharesChroma[kChunk];  // with the column before it
  for (int32_t chunk = 0; chunk < dh; chunk += kChunk) {
    const int32_t n = std::min(kChunk, dh - chunk);
    const int32_t whole = n & ~(kRows - 1);
    ptrdiff_t lastChromaRow = -1;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t y = rowOf(chunk + k);
      const ptrdiff_t cy = chromaRow(y);
      lumaRows[k] = lumaRow(y);
      cbRows[k] = planes.cb + cy * planes.cbStride;
      crRows[k] = planes.cr + cy * planes.crStride;
      sharesChroma[k] = cy == lastChromaRow;
      lastChromaRow = cy;
    }
    for (int32_t r0 = 0; r0 < dw; r0 += kRows) {
      const int32_t band = std::min(kRows, dw - r0);
      alignas(32) int32_t lumaColumns[kRows], chromaColumns[kRows];
      for (int32_t t = 0; t < kRows; ++t) {
        const int32_t sx = std::min(columnOf(std::min(r0 + t, dw - 1)), de - 1);
        lumaColumns[t] = nearest(sx, hstep);
        chromaColumns[t] = nearest(sx / 2, hstep);
      }
      const V lx = hn::Load(d, lumaColumns);
      const V cx = hn::Load(d, chromaColumns);
      const int32_t lxLow = hn::GetLane(hn::MinOfLanes(d, lx)), lxHigh = hn::GetLane(hn::MaxOfLanes(d, lx));
      const int32_t cxLow = hn::GetLane(hn::MinOfLanes(d, cx)), cxHigh = hn::GetLane(hn::MaxOfLanes(d, cx));
      int32_t done = 0;
      ByteWindow<D8> lumaWindow, chromaWindow;
      if (band == kRows && PrepareWindow(d, pw, lx, lxLow, lxHigh, lumaWindow) &&
          PrepareWindow(d, chromaWidth, cx, cxLow, cxHigh, chromaWindow)) {
        for (; done < whole; done += kRows) {
          hn::Vec<decltype(d16)> tile[kRows];
          V yv[kRows], cbv[kRows], crv[kRows];
          for (int32_t k = 0; k < kRows; ++k) {
            const int32_t at = done + k;
            yv[k] = PickBytes(d, lumaRows[at], lumaWindow);
            if (k > 0 && sharesChroma[at]) {
              cbv[k] = cbv[k - 1];
              crv[k] = crv[k - 1];
            } else {
              cbv[k] = PickBytes(d, cbRows[at], chromaWindow);
              crv[k] = PickBytes(d, crRows[at], chromaWindow);
            }
          }
#if HWY_TARGET <= HWY_AVX3
          const hn::Twice<D8> dWide;
          const hn::Repartition<uint16_t, D8> dHalf;
          for (int32_t k = 0; k < kRows; k += 2) {
            const auto pixels = StudioToRgb565<11>(dWide, hn::Combine(dWide, yv[k + 1], yv[k]),
                                                   hn::Combine(dWide, cbv[k + 1], cbv[k]),
                                                   hn::Combine(dWide, crv[k + 1], crv[k]), 298, 409, 100, 208, 516);
            const auto narrow = hn::DemoteTo(dHalf, pixels);
            tile[k] = hn::LowerHalf(d16, narrow);
            tile[k + 1] = hn::UpperHalf(d16, narrow);
          }
#else
          for (int32_t k = 0; k < kRows; ++k) {
            tile[k] = hn::DemoteTo(d16, StudioToRgb565<11>(d, yv[k], cbv[k], crv[k], 298, 409, 100, 208, 516));
          }
#endif
          Transpose8x8(tile);
          for (int32_t t = 0; t < kRows; ++t) {
            hn::StoreU(tile[t], d16, TargetRow(target, targetStride, r0 + t) + chunk + done);
          }
        }
      }
      for (int32_t t = 0; t < band; ++t) {
        const int32_t x = columnOf(r0 + t);
        FinishRow(TargetRow(target, targetStride, r0 + t), chunk + done, chunk + n,
                  [&](int32_t c) { return pixelAt(x, rowOf(c)); });
      }
    }
  }
#endif
}

// ---------------------------------------------------------------- resize from the packed frame

// The resize of the unturned working copy, read from the frame itself: the copy's
// luma at (x, y) is the frame's byte 2x+1 of row y, its chroma at (x, y) the
// rounded-up mean of pair x's bytes in frame rows 2y and 2y+1. Served where every
// sample lies within the copy's converted 8x8 blocks (elsewhere the copy keeps
// whatever it held, which only the two passes reproduce); the strips and bands are
// made as in the planar resize, so a frame saves writing the copy and reading it back.
// Quarter turns need the across tiles.
bool ResizePackedToRgb565Simd(const uint8_t* frame, int32_t frameStride, int32_t width, int32_t height,
                              uint16_t* target, int32_t targetStride, int32_t dw, int32_t dh, int32_t turn,
                              int32_t hstep, int32_t vstep) {
  const bool quarter = turn == kTurnLeft || turn == kTurnRight;
  if (dw < 2 || dh < 2 || width < 2 || height < 2 || hstep < 0 || vstep < 0) return false;
#if !VIZORA_ACROSS_TILES
  if (quarter) return false;
#endif
  const int32_t de = dw & ~1;
  const int32_t ee = dh & ~1;
  const int32_t w8 = width & ~7;
  const int32_t h8 = height & ~7;
  auto nearest = [](int32_t v, int32_t step) { return (v * step + 32768) >> 16; };
  // Positions only grow along each axis, so the last ones bound them.
  auto nearestWide = [](int32_t v, int32_t step) { return (static_cast<int64_t>(v) * step + 32768) >> 16; };
  if (nearestWide(de - 1, hstep) >= w8 || nearestWide(ee - 1, vstep) >= h8 ||
      nearestWide((de - 1) / 2, hstep) >= w8 / 2 || nearestWide((ee - 1) / 2, vstep) >= h8 / 2) {
    return false;
  }
  // In frame bytes the samples lie twice as far apart as in the copy's planes; past a
  // step of 3 (or on rows narrower than a window) the windows would not cover a
  // vector, and the two passes are faster than the tail helper.
  const int32_t rowBytes = 2 * width;
  if (hstep > 3 * 65536 || rowBytes < 8 * static_cast<int32_t>(hn::Lanes(D32()))) return false;
  auto frameRow = [&](ptrdiff_t y) { return frame + y * frameStride; };
  auto lumaRow = [&](int32_t y) { return frameRow(nearest(std::min(y, ee - 1), vstep)); };
  auto chromaRow = [&](int32_t y) { return nearest(std::min(y, ee - 1) / 2, vstep); };
  auto pixelAt = [&](int32_t x, int32_t y) {
    const int32_t sx = std::min(x, de - 1);
    const int32_t cx = nearest(sx / 2, hstep);
    const uint8_t* upper = frameRow(2 * static_cast<ptrdiff_t>(chromaRow(y))) + 4 * cx;
    const uint8_t* lower = upper + frameStride;
    return Rgb565FromStudio8(lumaRow(y)[2 * nearest(sx, hstep) + 1], (upper[0] + lower[0] + 1) >> 1,
                             (upper[2] + lower[2] + 1) >> 1);
  };
  // The Cb and Cr of each lane's pair, each the rounded-up mean of the two rows.
  auto chromaMeans = [&](auto d, const uint8_t* upperRow, const auto& pairWindow, auto& cb, auto& cr) {
    const hn::Repartition<uint8_t, decltype(d)> dBytes;
    const auto upper = hn::BitCast(dBytes, PickWords(d, upperRow, pairWindow));
    const auto lower = hn::BitCast(dBytes, PickWords(d, upperRow + frameStride, pairWindow));
    const auto mean = hn::BitCast(d, hn::AverageRound(upper, lower));
    cb = ByteAt(d, mean, 0);
    cr = ByteAt(d, mean, 16);
  };
  if (!quarter) {
    const D32 d;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
    const bool half = turn == kTurnHalf;
    const int32_t dx = half ? -1 : 1;
    const int32_t x0 = half ? dw - 1 : 0;
    auto rowOf = [&](int32_t r) { return half ? dh - 1 - r : r; };
    auto finishStrip = [&](int32_t from, int32_t to) {
      for (int32_t r = 0; r < dh; ++r) {
        const int32_t y = rowOf(r);
        FinishRow(TargetRow(target, targetStride, r), from, to, [&](int32_t k) { return pixelAt(x0 + k * dx, y); });
      }
    };
    const V32 iota = hn::Iota(d, 0);
    const V32 halfUnit = hn::Set(d, 32768);
    const V32 hsteps = hn::Set(d, hstep);
    int32_t c = 0;
    for (; c + lanes <= dw; c += lanes) {
      const V32 sx = hn::Min(hn::Add(hn::Set(d, x0 + c * dx), hn::Mul(iota, hn::Set(d, dx))), hn::Set(d, de - 1));
      const V32 lx = hn::ShiftRight<16>(hn::Add(hn::Mul(sx, hsteps), halfUnit));
      const V32 cx = hn::ShiftRight<16>(hn::Add(hn::Mul(hn::ShiftRight<1>(sx), hsteps), halfUnit));
      const int32_t sxA = std::min(x0 + c * dx, de - 1);
      const int32_t sxB = std::min(x0 + (c + lanes - 1) * dx, de - 1);
      const int32_t lxA = nearest(sxA, hstep), lxB = nearest(sxB, hstep);
      const int32_t cxA = nearest(sxA / 2, hstep), cxB = nearest(sxB / 2, hstep);
      // Pair offsets and the row's byte count are multiples of 4, so the pair window
      // picks whole pairs (Cb, Y0, Cr, Y1).
      ByteWindow<D32> lumaWindow, pairWindow;
      if (!PrepareWindow(d, rowBytes, hn::Add(hn::ShiftLeft<1>(lx), hn::Set(d, 1)), 2 * std::min(lxA, lxB) + 1,
                         2 * std::max(lxA, lxB) + 1, lumaWindow) ||
          !PrepareWindow(d, rowBytes, hn::ShiftLeft<2>(cx), 4 * std::min(cxA, cxB), 4 * std::max(cxA, cxB),
                         pairWindow)) {
        finishStrip(c, c + lanes);
        continue;
      }
      ptrdiff_t lastChromaRow = -1;
      V32 cbv = hn::Zero(d), crv = hn::Zero(d);
      for (int32_t r = 0; r < dh; ++r) {
        const int32_t y = rowOf(r);
        const ptrdiff_t cy = chromaRow(y);
        const V32 yv = PickBytes(d, lumaRow(y), lumaWindow);
        if (cy != lastChromaRow) {
          chromaMeans(d, frameRow(2 * cy), pairWindow, cbv, crv);
          lastChromaRow = cy;
        }
        StorePixels(d, StudioToRgb565<11>(d, yv, cbv, crv, 298, 409, 100, 208, 516),
                    TargetRow(target, targetStride, r) + c);
      }
    }
    finishStrip(c, dw);
    return true;
  }
#if VIZORA_ACROSS_TILES
  const bool left = turn == kTurnLeft;
  // Output row r shows frame column x, output column c frame row y.
  auto columnOf = [&](int32_t r) { return left ? dw - 1 - r : r; };
  auto rowOf = [&](int32_t c) { return left ? c : dh - 1 - c; };
  // The frame rows of a chunk of output columns are looked up once for all bands.
  constexpr int32_t kChunk = 64;
  const uint8_t* lumaRows[kChunk];
  const uint8_t* chromaRows[kChunk];  // the upper of the two frame rows
  bool sharesChroma[kChunk];          // with the column before it
  // One band of kRows output rows from r0, over the chunk's output columns: kRows
  // frame columns side by side, each 8 output columns converted in one step per
  // column and transposed in 8x8 tiles. The chroma terms of the colour matrix are
  // worked out once for the output columns that share a chroma row.
  auto runBand = [&](auto rowsTag, int32_t r0, int32_t chunk, int32_t n) {
    constexpr int32_t kRows = decltype(rowsTag)::value;
    constexpr int32_t kColumns = 8;
    using D = hn::CappedTag<int32_t, kRows>;
    using V = hn::Vec<D>;
    const D d;
    const hn::Rebind<uint16_t, D> d16;
    const hn::CappedTag<uint16_t, 8> dTile;
    alignas(64) int32_t lumaOffsets[kRows], pairOffsets[kRows];
    for (int32_t t = 0; t < kRows; ++t) {
      const int32_t sx = std::min(columnOf(r0 + t), de - 1);
      lumaOffsets[t] = 2 * nearest(sx, hstep) + 1;
      pairOffsets[t] = 4 * nearest(sx / 2, hstep);
    }
    const V lx = hn::Load(d, lumaOffsets);
    const V cx = hn::Load(d, pairOffsets);
    const int32_t lxLow = hn::GetLane(hn::MinOfLanes(d, lx)), lxHigh = hn::GetLane(hn::MaxOfLanes(d, lx));
    const int32_t cxLow = hn::GetLane(hn::MinOfLanes(d, cx)), cxHigh = hn::GetLane(hn::MaxOfLanes(d, cx));
    ByteWindow<D> lumaWindow, pairWindow;
    // Pair offsets and the row's byte count are multiples of 4, so the pair window
    // picks whole pairs (Cb, Y0, Cr, Y1).
    if (!PrepareWindow(d, rowBytes, lx, lxLow, lxHigh, lumaWindow) ||
        !PrepareWindow(d, rowBytes, cx, cxLow, cxHigh, pairWindow)) {
      return 0;
    }
    const V lumaBias = hn::Set(d, 16), chromaBias = hn::Set(d, 128);
    const int32_t whole = n & ~(kColumns - 1);
    int32_t done = 0;
    V red = hn::Zero(d), green = hn::Zero(d), blue = hn::Zero(d);
    for (; done < whole; done += kColumns) {
      hn::Vec<decltype(dTile)> tiles[kRows / 8][kColumns];
      for (int32_t k = 0; k < kColumns; ++k) {
        const int32_t at = done + k;
        if (k == 0 || !sharesChroma[at]) {
          V cb, cr;
          chromaMeans(d, chromaRows[at], pairWindow, cb, cr);
          cb = hn::Sub(cb, chromaBias);
          cr = hn::Sub(cr, chromaBias);
          red = hn::Mul(cr, hn::Set(d, 409));
          green = hn::Add(hn::Mul(cb, hn::Set(d, 100)), hn::Mul(cr, hn::Set(d, 208)));
          blue = hn::Mul(cb, hn::Set(d, 516));
        }
        // Rgb565FromStudio8 with the chroma terms above.
        const V luma = hn::Mul(hn::Sub(PickBytes(d, lumaRows[at], lumaWindow), lumaBias), hn::Set(d, 298));
        const V r = Clamp(d, hn::ShiftRight<11>(hn::Add(luma, red)), 31);
        const V g = Clamp(d, hn::ShiftRight<10>(hn::Sub(luma, green)), 63);
        const V b = Clamp(d, hn::ShiftRight<11>(hn::Add(luma, blue)), 31);
        const auto pixels = hn::DemoteTo(d16, hn::Or(hn::Or(hn::ShiftLeft<11>(r), hn::ShiftLeft<5>(g)), b));
        if constexpr (kRows == 8) {
          tiles[0][k] = pixels;
        } else {
          tiles[0][k] = hn::LowerHalf(dTile, pixels);
          tiles[1][k] = hn::UpperHalf(dTile, pixels);
        }
      }
      for (int32_t half = 0; half < kRows / 8; ++half) {
        Transpose8x8(tiles[half]);
        for (int32_t t = 0; t < 8; ++t) {
          hn::StoreU(tiles[half][t], dTile, TargetRow(target, targetStride, r0 + 8 * half + t) + chunk + done);
        }
      }
    }
    return done;
  };
  for (int32_t chunk = 0; chunk < dh; chunk += kChunk) {
    const int32_t n = std::min(kChunk, dh - chunk);
    ptrdiff_t lastChromaRow = -1;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t y = rowOf(chunk + k);
      const ptrdiff_t cy = chromaRow(y);
      lumaRows[k] = lumaRow(y);
      chromaRows[k] = frameRow(2 * cy);
      sharesChroma[k] = cy == lastChromaRow;
      lastChromaRow = cy;
    }
    int32_t r0 = 0;
    while (r0 < dw) {
      int32_t band = std::min(8, dw - r0);
      int32_t done = 0;
#if HWY_TARGET <= HWY_AVX3
      // Sixteen frame columns fill the 512-bit registers.
      if (dw - r0 >= 16) {
        band = 16;
        done = runBand(std::integral_constant<int32_t, 16>(), r0, chunk, n);
      }
#endif
      if (band == 8) done = runBand(std::integral_constant<int32_t, 8>(), r0, chunk, n);
      for (int32_t t = 0; t < band; ++t) {
        const int32_t x = columnOf(r0 + t);
        FinishRow(TargetRow(target, targetStride, r0 + t), chunk + done, chunk + n,
                  [&](int32_t c) { return pixelAt(x, rowOf(c)); });
      }
      r0 += band;
    }
  }
#endif
  return true;
}

#endif  // HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vizora {

int FastPreviewKernels(PreviewKernels* out, int capacity) {
  const int64_t supported = hwy::SupportedTargets();
  int count = 0;
#define VIZORA_PREVIEW_KERNELS(TARGET, NAMESPACE, NAME)                                                          \
  if (count < capacity && (supported & TARGET) != 0) {                                                           \
    out[count++] = PreviewKernels{NAME,                                                                          \
                                  NAMESPACE::ScalePackedToRgb565Simd,                                            \
                                  NAMESPACE::ScalePackedToGray565Simd,                                           \
                                  NAMESPACE::DecimatePackedToRgb565Simd,                                         \
                                  NAMESPACE::PackedToPlanar420Simd,                                              \
                                  NAMESPACE::ResizePlanarToRgb565Simd,                                           \
                                  NAMESPACE::ResizePackedToRgb565Simd};                                          \
  }
#if (HWY_TARGETS & HWY_SSE4) && HWY_ARCH_X86
  VIZORA_PREVIEW_KERNELS(HWY_SSE4, N_SSE4, "sse4")
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_ARCH_X86
  VIZORA_PREVIEW_KERNELS(HWY_AVX2, N_AVX2, "avx2")
#endif
#if (HWY_TARGETS & HWY_AVX3) && HWY_ARCH_X86
  VIZORA_PREVIEW_KERNELS(HWY_AVX3, N_AVX3, "avx3")
#endif
#undef VIZORA_PREVIEW_KERNELS
  (void)supported;
  (void)out;
  (void)capacity;
  return count;
}

}  // namespace vizora
#endif

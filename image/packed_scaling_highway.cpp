// The stepping scaler with SIMD, compiled once per instruction set (the shared
// windows, tiles and tail are in preview_simd.h). Its full-range colour runs in 16-bit
// lanes, twice the pixels per instruction of the studio-range kernels.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/packed_scaling_highway.cpp"
#include "image/preview_kernels_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/packed_scaling.h"
#include "image/preview_kernels_simd.h"
#include "image/preview_pixels.h"
#include "image/preview_simd.h"

#if VIZORA_PREVIEW_SIMD
HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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


#if VIZORA_ACROSS_TILES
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
#if VIZORA_ACROSS_TILES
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

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();
#endif  // VIZORA_PREVIEW_SIMD

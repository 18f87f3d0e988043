// The preview kernels with SIMD, compiled once per instruction set. Each vector lane
// computes the frame (or plane) position of its own output pixel with the same integer
// steps as the reference forms and fetches the bytes there with a gather, so every
// turn is the same body: output rows are always written left to right, and the turn
// only decides how a lane's column maps to the source. The colour arithmetic runs in
// 32-bit lanes, where the reference's products and arithmetic shifts hold exactly.
// Pixels of a row that do not fill a whole vector go through FinishRow with the
// per-pixel formulas of preview_pixels.h.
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

#include "image/packed_to_planar.h"
#include "image/planar_420.h"
#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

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

HWY_INLINE V32 ByteAt(D32 d, V32 words, int shift) {
  return hn::And(hn::ShiftRightSame(words, shift), hn::Set(d, 0xFF));
}

HWY_INLINE void StorePixels(D32 /*d*/, V32 pixels, uint16_t* out) {
  const hn::Rebind<uint16_t, D32> d16;
  hn::StoreU(hn::DemoteTo(d16, pixels), d16, out);
}

HWY_INLINE V32 Clamp(D32 d, V32 v, int32_t high) { return hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, high)); }

HWY_INLINE V32 FullRangeToRgb565(D32 d, V32 y, V32 cb, V32 cr) {
  cb = hn::Sub(cb, hn::Set(d, 128));
  cr = hn::Sub(cr, hn::Set(d, 128));
  const V32 r = Clamp(d, hn::Add(hn::Add(y, cr), hn::ShiftRight<8>(hn::Mul(cr, hn::Set(d, 103)))), 255);
  const V32 g = Clamp(
      d, hn::Sub(y, hn::ShiftRight<8>(hn::Add(hn::Mul(cb, hn::Set(d, 88)), hn::Mul(cr, hn::Set(d, 183))))), 255);
  const V32 b = Clamp(d, hn::Add(hn::Add(y, cb), hn::ShiftRight<8>(hn::Mul(cb, hn::Set(d, 197)))), 255);
  return hn::Or(hn::Or(hn::ShiftLeft<8>(hn::And(r, hn::Set(d, 0xF8))), hn::ShiftLeft<3>(hn::And(g, hn::Set(d, 0xFC)))),
                hn::ShiftRight<3>(b));
}

HWY_INLINE V32 GrayToRgb565(V32 y) {
  const V32 fifth = hn::ShiftRight<3>(y);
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

template <bool kGray>
void ScalePacked(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows, const uint8_t* frame,
                 int32_t startPixel, int32_t pixelStep, int32_t rowStep, uint32_t step) {
  const D32 d;
  const hn::RebindToUnsigned<D32> du;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  // Lane k starts at k·step: the accumulator the reference has reached at that pixel.
  const auto laneAccumulators = hn::Mul(hn::Iota(du, 0), hn::Set(du, step));
  const auto vectorAdvance = hn::Set(du, step * static_cast<uint32_t>(lanes));
  const V32 pixelSteps = hn::Set(d, pixelStep);
  const V32 evenMask = hn::Set(d, ~1);
  const V32 one = hn::Set(d, 1);
  const V32 lowLumaShift = hn::Set(d, 8);
  uint32_t rowAccumulator = 0;
  for (int32_t j = 0; j < rows; ++j) {
    const int32_t rowStart = startPixel + static_cast<int32_t>(rowAccumulator >> 16) * rowStep;
    uint16_t* out = TargetRow(target, targetStride, j);
    const V32 rowStarts = hn::Set(d, rowStart);
    auto accumulators = laneAccumulators;
    int32_t i = 0;
    for (; i + lanes <= pixelsPerRow; i += lanes) {
      const V32 p = hn::Add(rowStarts, hn::Mul(hn::BitCast(d, hn::ShiftRight<16>(accumulators)), pixelSteps));
      // The pair's four bytes Cb, Y0, Cr, Y1; an odd pixel takes Y1.
      const V32 pair = GatherWords(d, frame, hn::ShiftLeft<1>(hn::And(p, evenMask)));
      const V32 lumaShift = hn::Add(hn::ShiftLeft<4>(hn::And(p, one)), lowLumaShift);
      const V32 y = hn::And(hn::operator>>(pair, lumaShift), hn::Set(d, 0xFF));
      if constexpr (kGray) {
        StorePixels(d, GrayToRgb565(y), out + i);
      } else {
        StorePixels(d, FullRangeToRgb565(d, y, ByteAt(d, pair, 0), ByteAt(d, pair, 16)), out + i);
      }
      accumulators = hn::Add(accumulators, vectorAdvance);
    }
    FinishRow(out, i, pixelsPerRow, [&](int32_t k) {
      const int32_t p = rowStart + static_cast<int32_t>((static_cast<uint32_t>(k) * step) >> 16) * pixelStep;
      const int32_t y = frame[2 * static_cast<ptrdiff_t>(p) + 1];
      if constexpr (kGray) {
        return Gray565(y);
      } else {
        const uint8_t* pairBytes = frame + 4 * static_cast<ptrdiff_t>(p >> 1);
        return Rgb565FromFullRange(y, pairBytes[0], pairBytes[2]);
      }
    });
    rowAccumulator += step;
  }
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

// ---------------------------------------------------------------- decimation

void DecimatePackedToRgb565Simd(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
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

void ResizePlanarToRgb565Simd(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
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
                                  NAMESPACE::ResizePlanarToRgb565Simd};                                          \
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

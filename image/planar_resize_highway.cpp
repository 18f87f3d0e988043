// The resize of the planar working copy with SIMD, compiled once per instruction set
// (the shared windows, tiles and tail are in preview_simd.h). The studio-range colour
// runs in 32-bit lanes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/planar_resize_highway.cpp"
#include "image/preview_kernels_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/planar_420.h"
#include "image/planar_resize.h"
#include "image/preview_kernels_simd.h"
#include "image/preview_pixels.h"
#include "image/preview_simd.h"

#if VIZORA_PREVIEW_SIMD
HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Any turn with gathers: the form for sets without the tiles below.
void ResizeWithGathers(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target, int32_t targetStride,
                       int32_t dw, int32_t dh, int32_t turn, int32_t hstep, int32_t vstep) {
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
// windows fetch them. Quarter-turned output rows run down a column of the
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

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();
#endif  // VIZORA_PREVIEW_SIMD

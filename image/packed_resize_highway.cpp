// The planar path's resize read straight from the packed frame, with SIMD, compiled
// once per instruction set (the shared windows, tiles and tail are in preview_simd.h).
// It has no reference form of its own: the conversion into the working copy followed
// by the planar resize is its reference, and the kernel declines what it cannot serve.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/packed_resize_highway.cpp"
#include "image/preview_kernels_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "image/preview_kernels_simd.h"
#include "image/preview_pixels.h"
#include "image/preview_simd.h"

#if VIZORA_PREVIEW_SIMD
HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();
#endif  // VIZORA_PREVIEW_SIMD

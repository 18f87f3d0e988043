// The decimation by 2, 4 or 8 with SIMD, compiled once per instruction set (the shared
// windows, tiles and tail are in preview_simd.h). The studio-range colour runs in
// 32-bit lanes.
#undef HWY_TARGET_INCLUDE
// Fills the target row by row, working back from each output position to the frame pixel it shows.
// DecimatePackedToRgb565Simd chooses the path: gathers for factor 8, strips of columns for
// unturned and half-turned pictures, and 8x8 tiles for quarter turns where the instruction set has
// them, with gathers otherwise. Pixels that do not fill a vector or tile, or whose window cannot
// be prepared, are computed singly with the same byte offsets. The path defined here must name
// this very file, because foreach_target.h includes it again by that name.
#define HWY_TARGET_INCLUDE "image/packed_decimation_highway.cpp"
#include "image/preview_kernels_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/packed_decimation.h"
#include "image/preview_kernels_simd.h"
#include "image/preview_pixels.h"
#include "image/preview_simd.h"

#if VIZORA_PREVIEW_SIMD
// Functions up to HWY_AFTER_NAMESPACE are compiled for the current instruction set, so the vector
// code has to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Any factor and turn with gathers: for factor 8, whose pixels lie too far apart for
// the windows, and for sets without the tiles below.
void DecimateWithGathers(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
                         int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height, int32_t factor,
                         int32_t turn) {
  // DecimatePackedToRgb565Simd passes on every factor but 2 and 4, so unsupported ones end here
  // with the target untouched.
  if (factor != 2 && factor != 4 && factor != 8) return;
  const D32 d;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const int32_t w = width / factor;
  const int32_t h = height / factor;
  const bool quarter = turn == kTurnLeft || turn == kTurnRight;
  // A quarter turn swaps the sides: 640x480 by 2 is 320x240 and fills 320 rows of 240 columns.
  // Taking the minimum with the target size does the clipping once, before any pixel is written.
  const int32_t rows = std::min(quarter ? w : h, targetHeight);
  const int32_t columns = std::min(quarter ? h : w, targetWidth);
  const int32_t rowBytes = factor * frameStride;
  const V32 iota = hn::Iota(d, 0);
  for (int32_t r = 0; r < rows; ++r) {
    // The row starts at (x0, y0) of the reduced picture and moves by (dx, dy) per output column,
    // so one loop serves every turn.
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
      // With factor 8 and x = 3, the luma word starts at byte 48 and the chroma word at byte 32.
      // Shifts 0 and 16 then pick Cb and Cr, and shift 8 picks Y0 from the luma word.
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
  // Here this is the pixel bytes of one frame row without stride padding, given to PrepareWindow
  // as the row's extent; in DecimateWithGathers the same name means the distance between sampled
  // rows.
  const int32_t rowBytes = 2 * width;
  const int32_t pairBytes = 4 * (width / 2);  // whole pairs, so chroma windows start on one
  auto frameRow = [&](int32_t y) { return frame + static_cast<ptrdiff_t>(factor) * y * frameStride; };
  // The single-pixel form for a position in the reduced picture; it must use the same offsets as
  // the windows, or seams would show where the two meet.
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
    // Fills columns from up to but not including to in every output row, both for a strip without
    // windows and for the columns left at the right.
    auto finishStrip = [&](int32_t from, int32_t to) {
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = rowOf(r);
        FinishRow(TargetRow(target, targetStride, r), from, to, [&](int32_t k) { return pixelAt(x0 + k * dx, y); });
      }
    };
    const V32 iota = hn::Iota(d, 0);
    int32_t c = 0;
    for (; c + lanes <= columns; c += lanes) {
      // In a half turn x falls as the column rises: with w = 320, 8 lanes and c = 8, the lanes
      // hold 311 down to 304.
      const V32 x = hn::Add(hn::Set(d, x0 + c * dx), hn::Mul(iota, hn::Set(d, dx)));
      // The offsets count from the start of a frame row and do not depend on r, which is why one
      // window fits all rows of the strip.
      const V32 lumaOffsets = hn::Add(hn::Mul(x, hn::Set(d, 2 * factor)), hn::Set(d, 1));
      const V32 chromaOffsets = hn::Mul(hn::ShiftRight<1>(x), hn::Set(d, 4 * factor));
      // The first lane is the highest x in a half turn, so the ends are ordered before they become
      // the lowest and highest byte offsets.
      const int32_t xLow = std::min(x0 + c * dx, x0 + (c + lanes - 1) * dx);
      const int32_t xHigh = std::max(x0 + c * dx, x0 + (c + lanes - 1) * dx);
      ByteWindow<D32> lumaWindow, chromaWindow;
      if (!PrepareWindow(d, rowBytes, lumaOffsets, 2 * factor * xLow + 1, 2 * factor * xHigh + 1, lumaWindow) ||
          !PrepareWindow(d, pairBytes, chromaOffsets, 4 * factor * (xLow >> 1), 4 * factor * (xHigh >> 1),
                         chromaWindow)) {
        // Only this strip falls back to single pixels; the next one tries its own windows again.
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
  // The cap keeps vectors at eight lanes on wider sets too, to match the eight entries of xs and
  // the 8x8 transpose.
  const D8 d;
  const hn::Rebind<uint16_t, D8> d16;
  using V = hn::Vec<D8>;
  constexpr int32_t kRows = 8;
  const bool left = turn == kTurnLeft;
  // Turning 320x240 left puts pixel (319, 0) at the target origin; turning it right puts (0, 239)
  // there.
  auto columnOf = [&](int32_t r) { return left ? w - 1 - r : r; };
  auto rowOf = [&](int32_t c) { return left ? c : h - 1 - c; };
  for (int32_t r0 = 0; r0 < rows; r0 += kRows) {
    const int32_t band = std::min(kRows, rows - r0);
    alignas(32) int32_t xs[kRows];
    // Repeating the last row keeps the spare entries inside the picture: with 20 rows, the band at
    // 16 loads rows 16 to 19 and then 19 four more times.
    for (int32_t t = 0; t < kRows; ++t) xs[t] = columnOf(std::min(r0 + t, rows - 1));
    const V x = hn::Load(d, xs);
    const int32_t xLow = hn::GetLane(hn::MinOfLanes(d, x)), xHigh = hn::GetLane(hn::MaxOfLanes(d, x));
    int32_t c0 = 0;
    ByteWindow<D8> lumaWindow, chromaWindow;
    // A short band skips the tiles, since storing eight rows would write below the last one. c0
    // then stays 0 and the loop at the end computes the whole band.
    if (band == kRows &&
        PrepareWindow(d, rowBytes, hn::Add(hn::Mul(x, hn::Set(d, 2 * factor)), hn::Set(d, 1)),
                      2 * factor * xLow + 1, 2 * factor * xHigh + 1, lumaWindow) &&
        PrepareWindow(d, pairBytes, hn::Mul(hn::ShiftRight<1>(x), hn::Set(d, 4 * factor)), 4 * factor * (xLow >> 1),
                      4 * factor * (xHigh >> 1), chromaWindow)) {
      for (; c0 + kRows <= columns; c0 += kRows) {
        hn::Vec<decltype(d16)> tile[kRows];
        V luma[kRows], pairs[kRows];
        // Each k is one output column and so one frame row; tile[k] holds that column's pixels for
        // the band's eight output rows.
        for (int32_t k = 0; k < kRows; ++k) {
          const uint8_t* row = frameRow(rowOf(c0 + k));
          luma[k] = PickBytes(d, row, lumaWindow);
          pairs[k] = PickWords(d, row, chromaWindow);
        }
#if HWY_TARGET <= HWY_AVX3
        // Highway gives better targets lower numbers, so this branch is for AVX3 and up, where one
        // 16-lane vector converts two frame rows at once.
        const hn::Twice<D8> dWide;
        const hn::Repartition<uint16_t, D8> dHalf;
        for (int32_t k = 0; k < kRows; k += 2) {
          // Combine takes the upper half first, so row k lies in the lower half and comes back out
          // through LowerHalf; swapping them would exchange neighbouring output columns.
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
        // Turns the eight columns into rows, so that tile[t] becomes eight adjacent pixels of
        // output row r0 + t.
        Transpose8x8(tile);
        for (int32_t t = 0; t < kRows; ++t) hn::StoreU(tile[t], d16, TargetRow(target, targetStride, r0 + t) + c0);
      }
    }
    // Covers the columns after the last full tile: with 244 columns c0 ends at 240 and four pixels
    // per row remain.
    for (int32_t t = 0; t < band; ++t) {
      const int32_t xt = columnOf(r0 + t);
      FinishRow(TargetRow(target, targetStride, r0 + t), c0, columns, [&](int32_t c) { return pixelAt(xt, rowOf(c)); });
    }
  }
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();
#endif  // VIZORA_PREVIEW_SIMD

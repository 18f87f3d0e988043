#pragma once
// Per-pixel colour formulas and the turn placement shared by the preview kernels.
// The fast kernels use them for the pixels at the end of a row that do not fill a
// whole vector, so a row's tail can never drift from its body.

#include <cstdint>

namespace vizora {

inline int32_t ClampTo(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// Full-range YCbCr (the stepping scaler): chroma offsets folded into 8-bit fractions.
inline uint16_t Rgb565FromFullRange(int32_t y, int32_t cb, int32_t cr) {
  cb -= 128;
  cr -= 128;
  const int32_t r = ClampTo(y + cr + ((103 * cr) >> 8), 0, 255);
  const int32_t g = ClampTo(y - ((88 * cb + 183 * cr) >> 8), 0, 255);
  const int32_t b = ClampTo(y + cb + ((197 * cb) >> 8), 0, 255);
  return static_cast<uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

inline uint16_t Gray565(int32_t y) { return static_cast<uint16_t>((y >> 3) << 11 | (y >> 2) << 5 | (y >> 3)); }

// Studio-range YCbCr with 13-bit coefficients (the decimation).
inline uint16_t Rgb565FromStudio13(int32_t y, int32_t cb, int32_t cr) {
  const int32_t luma = 1192 * (y - 16);
  cb -= 128;
  cr -= 128;
  const int32_t r = ClampTo((luma + 1634 * cr) >> 13, 0, 31);
  const int32_t g = ClampTo((luma - 401 * cb - 833 * cr) >> 12, 0, 63);
  const int32_t b = ClampTo((luma + 2065 * cb) >> 13, 0, 31);
  return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

// Studio-range YCbCr with 8-bit coefficients (the planar resize).
inline uint16_t Rgb565FromStudio8(int32_t y, int32_t cb, int32_t cr) {
  const int32_t luma = 298 * (y - 16);
  cb -= 128;
  cr -= 128;
  const int32_t r = ClampTo((luma + 409 * cr) >> 11, 0, 31);
  const int32_t g = ClampTo((luma - 100 * cb - 208 * cr) >> 10, 0, 63);
  const int32_t b = ClampTo((luma + 516 * cb) >> 11, 0, 31);
  return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

// Turn codes of the kernels: 0 none, 1 quarter counter-clockwise (the right edge
// becomes the top), 2 quarter clockwise (the left edge becomes the top), 3 half turn.
enum TurnCode : int32_t { kTurnNone = 0, kTurnLeft = 1, kTurnRight = 2, kTurnHalf = 3 };

struct Placement {
  int32_t row;
  int32_t column;
};

// Where pixel (x, y) of a w x h picture lands after the turn.
inline Placement PlaceTurned(int32_t turn, int32_t x, int32_t y, int32_t w, int32_t h) {
  switch (turn) {
    case kTurnLeft: return {w - 1 - x, y};
    case kTurnRight: return {x, h - 1 - y};
    case kTurnHalf: return {h - 1 - y, w - 1 - x};
    default: return {y, x};
  }
}

}  // namespace vizora

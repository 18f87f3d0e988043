// The packed 4:2:2 frames the encoder libraries and the BMP writer start from: 16-bit
// screen and overlay frames are converted to it, and frames captured at twice the
// picture size are halved in place.
#include <cstddef>
#include <cstdint>

#include "media/jpeg_front_end.h"

namespace vizora {
namespace {

struct Rgb {
  int32_t red, green, blue;
};

// Components widened to 8 bits by shifting alone: full scale is 248 (252 for 6-bit
// green), which the pictures have always looked like.
Rgb Widen(uint32_t pixel, bool rgb555) {
  if (rgb555) {
    return {static_cast<int32_t>(((pixel >> 10) & 31) << 3), static_cast<int32_t>(((pixel >> 5) & 31) << 3),
            static_cast<int32_t>((pixel & 31) << 3)};
  }
  return {static_cast<int32_t>(((pixel >> 11) & 31) << 3), static_cast<int32_t>(((pixel >> 5) & 63) << 2),
          static_cast<int32_t>((pixel & 31) << 3)};
}

// Right shifts of negative values round towards minus infinity (C++20), as the
// colour formulas want.
int32_t Luma(const Rgb& c) { return (77 * c.red + 150 * c.green + 29 * c.blue) >> 8; }

}  // namespace

void RgbToPackedYuv(uint8_t* frame, size_t byteCount, bool rgb555) {
  if (frame == nullptr) return;
  for (size_t i = 0; i + 4 <= byteCount; i += 4) {
    uint8_t* word = frame + i;
    const Rgb left = Widen(word[0] | (word[1] << 8), rgb555);
    const Rgb right = Widen(word[2] | (word[3] << 8), rgb555);
    const int32_t yLeft = Luma(left);
    const int32_t yRight = Luma(right);
    const int32_t cbLeft = ((left.blue - yLeft) * 145) >> 8;
    const int32_t cbRight = ((right.blue - yRight) * 145) >> 8;
    const int32_t crLeft = ((left.red - yLeft) * 183) >> 8;
    const int32_t crRight = ((right.red - yRight) * 183) >> 8;
    word[0] = static_cast<uint8_t>((cbLeft + cbRight + 256) >> 1);
    word[1] = static_cast<uint8_t>(yLeft);
    word[2] = static_cast<uint8_t>((crLeft + crRight + 256) >> 1);
    word[3] = static_cast<uint8_t>(yRight);
  }
}

void HalveFrame(uint8_t* frame, int32_t width, int32_t height) {
  if (frame == nullptr || width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  const size_t sourceRowBytes = 4 * w;  // 2 width pixels of 2 bytes
  const size_t targetRowBytes = 2 * w;
  // Every target word lies at or before the first source word it is made from, so
  // the frame can be reduced in place, front to back. An odd width leaves the last
  // pixel of each target row as it was: a word always holds two pixels.
  for (size_t r = 0; r < static_cast<size_t>(height); ++r) {
    const uint8_t* upper = frame + 2 * r * sourceRowBytes;
    const uint8_t* lower = upper + sourceRowBytes;
    uint8_t* target = frame + r * targetRowBytes;
    for (size_t k = 0; k < w / 2; ++k) {
      const uint8_t* a = upper + 8 * k;
      const uint8_t* b = a + 4;
      const uint8_t* c = lower + 8 * k;
      const uint8_t* d = c + 4;
      const int32_t cb = (a[0] + b[0] + c[0] + d[0] + 2) >> 2;
      const int32_t yLeft = (a[1] + a[3] + c[1] + c[3] + 2) >> 2;
      const int32_t cr = (a[2] + b[2] + c[2] + d[2] + 2) >> 2;
      const int32_t yRight = (b[1] + b[3] + d[1] + d[3] + 2) >> 2;
      uint8_t* out = target + 4 * k;
      out[0] = static_cast<uint8_t>(cb);
      out[1] = static_cast<uint8_t>(yLeft);
      out[2] = static_cast<uint8_t>(cr);
      out[3] = static_cast<uint8_t>(yRight);
    }
  }
}

}  // namespace vizora

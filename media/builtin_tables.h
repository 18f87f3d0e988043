#pragma once
// The constant tables of the built-in encoder beside the standard ones of
// encoder/jpeg_standard_tables.h: the order in which the entropy coder reads the DCT's
// transposed output, and the DCT's pre-shifts.

#include <array>
#include <cstdint>

#include "encoder/jpeg_standard_tables.h"

namespace vizora {

// The zig-zag order read in the DCT's output, which is transposed (index 8u + v for
// vertical frequency v and horizontal frequency u).
inline constexpr std::array<uint8_t, 64> kBuiltinCodingOrder = [] {
  std::array<uint8_t, 64> order{};
  for (int k = 0; k < 64; ++k) order[k] = static_cast<uint8_t>(8 * (jpeg::kZigZag[k] % 8) + jpeg::kZigZag[k] / 8);
  return order;
}();

// log2 of the factor by which the DCT pre-scales coefficient (v, u) before the
// multiplier, natural order: it keeps the multipliers within 16 bits.
inline constexpr std::array<uint8_t, 64> kDctPreShift = [] {
  std::array<uint8_t, 64> shift{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      shift[8 * v + u] = static_cast<uint8_t>(v <= 3 ? (u == 7 ? 1 : 0) : (u <= 4 ? 1 : u <= 6 ? 2 : 3));
  return shift;
}();

}  // namespace vizora

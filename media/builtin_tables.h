#pragma once
// The constant tables of the built-in encoder: the typical quantisation and Huffman
// tables every baseline decoder knows, the zig-zag order, and the order in which the
// entropy coder reads the DCT's transposed output.

#include <array>
#include <cstdint>

#include "encoder/jpeg_standard_tables.h"

namespace vizora {

// Typical luminance and chrominance quantisation tables, natural (row-major) order.
extern const std::array<uint8_t, 64> kBuiltinLumaBase;
extern const std::array<uint8_t, 64> kBuiltinChromaBase;

// kBuiltinZigZag[k] = natural index of the k-th coefficient in zig-zag order.
inline constexpr std::array<uint8_t, 64> kBuiltinZigZag = std::to_array(jpeg_standard::kZigZag);

// The zig-zag order read in the DCT's output, which is transposed (index 8u + v for
// vertical frequency v and horizontal frequency u).
inline constexpr std::array<uint8_t, 64> kBuiltinCodingOrder = [] {
  std::array<uint8_t, 64> order{};
  for (int k = 0; k < 64; ++k) order[k] = static_cast<uint8_t>(8 * (kBuiltinZigZag[k] % 8) + kBuiltinZigZag[k] / 8);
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

// A Huffman table as its DHT segment carries it: code counts per length 1..16, then
// the symbols in code order.
struct BuiltinHuffmanSpec {
  const uint8_t* bits;  // 16 counts
  const uint8_t* values;
  int count;
};
extern const BuiltinHuffmanSpec kBuiltinLumaDcSpec;
extern const BuiltinHuffmanSpec kBuiltinLumaAcSpec;
extern const BuiltinHuffmanSpec kBuiltinChromaDcSpec;
extern const BuiltinHuffmanSpec kBuiltinChromaAcSpec;

}  // namespace vizora

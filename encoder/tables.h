// Fixed tables of the JPEG format that every stream of this library uses: the
// zig-zag order, the typical quantisation tables and the typical Huffman tables.
#pragma once

#include <cstdint>

namespace ovlenc {

// Natural (row-major) index of each zig-zag position.
extern const uint8_t (&kZigZag)[64];
inline constexpr uint8_t kZigZagConstexpr[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Typical luminance and chrominance quantisation tables, natural order.
extern const uint16_t kBaseLumaQuant[64];
extern const uint16_t kBaseChromaQuant[64];

// A Huffman table as the DHT segment carries it: code counts per length 1..16 and
// the symbols in code order.
struct DhtTable {
  const uint8_t* bits;
  const uint8_t* values;
  int count;
};

extern const DhtTable kDcLuma;
extern const DhtTable kDcChroma;
extern const DhtTable kAcLuma;
extern const DhtTable kAcChroma;

}  // namespace ovlenc

// Fixed tables of the JPEG format that every stream of this library uses: the
// zig-zag order, the typical quantisation tables and the typical Huffman tables.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/jpeg_standard_tables.h"

namespace ovlenc {

// Natural (row-major) index of each zig-zag position.
inline constexpr const uint8_t (&kZigZagConstexpr)[64] = jpeg_standard::kZigZag;
extern const uint8_t (&kZigZag)[64];

// Typical luminance and chrominance quantisation tables, natural order, widened to
// the width of the tables a caller may supply instead.
extern const std::array<uint16_t, 64> kBaseLumaQuant;
extern const std::array<uint16_t, 64> kBaseChromaQuant;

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

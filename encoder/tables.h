// Fixed tables of the JPEG format that every stream of this library uses: the
// zig-zag order, the typical quantisation tables and the typical Huffman tables.
#pragma once

#include <cstdint>

namespace ovlenc {

// Natural (row-major) index of each zig-zag position.
extern const uint8_t kZigZag[64];

// Typical luminance and chrominance quantisation tables, natural order.
extern const uint16_t kBaseLumaQuant[64];
extern const uint16_t kBaseChromaQuant[64];

// A Huffman table as the DHT segment carries it: code counts per length 1..16 and
// the symbols in code order.
struct HuffmanSpec {
  const uint8_t* bits;
  const uint8_t* values;
  int count;
};

extern const HuffmanSpec kDcLuma;
extern const HuffmanSpec kDcChroma;
extern const HuffmanSpec kAcLuma;
extern const HuffmanSpec kAcChroma;

}  // namespace ovlenc

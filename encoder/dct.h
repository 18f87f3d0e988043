// Forward DCT and quantisation of one 8x8 block.
//
// The transform is the orthonormal 2-D DCT computed as two integer matrix passes
// with 14-bit basis constants: columns first, keeping 4 fraction bits, then rows,
// rounded to whole units. Its rounding errors stay well below one unit, so the
// quantised value is always within one step of the exactly rounded one (the tests
// check random and extreme blocks against a double-precision transform). All sums
// are exact in 32 bits, which makes the reference and the SIMD versions agree bit for
// bit whatever order they add in.
#pragma once

#include <cstdint>

namespace ovlenc {

// src: 8 rows of 8 samples, pitch bytes apart. reciprocal and threshold: one table
// of QuantSet (threshold null for the plain quantiser). out: 64 quantised
// coefficients, natural order. Returns the mask of the non-zero ones (bit i for
// natural index i), which spares the entropy coder a search.
using ForwardDctFn = uint64_t (*)(const uint8_t* src, int pitch, const uint16_t* reciprocal,
                                  const int16_t* threshold, int16_t* out);

// Basis constants: round(2^14 · C(u)/2 · cos((2n+1)uπ/16)), C(0) = 1/√2, else 1.
// Visible to every file, so that the SIMD code folds them into its constants.
inline constexpr int32_t kDctBasis[8][8] = {
    {5793, 5793, 5793, 5793, 5793, 5793, 5793, 5793},
    {8035, 6811, 4551, 1598, -1598, -4551, -6811, -8035},
    {7568, 3135, -3135, -7568, -7568, -3135, 3135, 7568},
    {6811, -1598, -8035, -4551, 4551, 8035, 1598, -6811},
    {5793, -5793, -5793, 5793, 5793, -5793, -5793, 5793},
    {4551, -8035, 1598, 6811, -6811, -1598, 8035, -4551},
    {3135, -7568, 7568, -3135, -3135, 7568, -7568, 3135},
    {1598, -4551, 6811, -8035, 8035, -6811, 4551, -1598},
};

uint64_t ForwardDctReference(const uint8_t* src, int pitch, const uint16_t* reciprocal,
                             const int16_t* threshold, int16_t* out);

// Two blocks quantised with the same table, for the baseline coder: where vectors
// hold two block rows, both blocks go through one set of instructions. Each block
// has its own source, threshold (null for none) and output (natural order, as
// ForwardDctFn). zigZagMask[i]: the non-zero coefficients of block i, bit k for
// zig-zag position k, the order in which the coder visits them.
struct BlockPair {
  const uint8_t* src[2];
  int pitch[2];
  const int16_t* threshold[2];
  int16_t* out[2];
};
using ForwardDctPairFn = void (*)(const BlockPair& pair, const uint16_t* reciprocal, uint64_t zigZagMask[2]);

void ForwardDctPairReference(const BlockPair& pair, const uint16_t* reciprocal, uint64_t zigZagMask[2]);

// A mask of natural-order positions (bit i for coefficient i) in zig-zag order.
uint64_t NaturalToZigZagMask(uint64_t natural);

// The transform alone (level-shifted, unquantised), for accuracy checks.
void ForwardDctUnquantised(const uint8_t* src, int pitch, int32_t out[64]);

// Rounds the magnitude, so that the SIMD versions can work in unsigned 16 bits.
inline int16_t QuantiseCoefficient(int32_t x, uint32_t reciprocal, int32_t threshold) {
  const uint32_t magnitude = static_cast<uint32_t>(x < 0 ? -x : x);
  if (4 * static_cast<int32_t>(magnitude) < threshold) return 0;
  const int32_t q = static_cast<int32_t>((magnitude * reciprocal + 32768) >> 16);
  return static_cast<int16_t>(x < 0 ? -q : q);
}

}  // namespace ovlenc

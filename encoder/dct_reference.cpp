/*
 * Plain integer code for the forward transform, quantisation and zig-zag masks, giving the results
 * the SIMD versions must match bit for bit. A block goes through the column pass, the row pass and
 * the quantiser, which also collects the non-zero mask in natural order. For a pair, each block
 * takes that path in turn and its mask is then reordered by table lookup. The only shared state is
 * constant tables.
 */
#include "encoder/dct.h"
#include "encoder/dct_highway.h"
#include "encoder/jpeg_standard_tables.h"

namespace ovlenc {

const int32_t kDctBasisTransposed[8][8] = {
    {5793, 8035, 7568, 6811, 5793, 4551, 3135, 1598},
    {5793, 6811, 3135, -1598, -5793, -8035, -7568, -4551},
    {5793, 4551, -3135, -8035, -5793, 1598, 7568, 6811},
    {5793, 1598, -7568, -4551, 5793, 6811, -3135, -8035},
    {5793, -1598, -7568, 4551, 5793, -6811, -3135, 8035},
    {5793, -4551, -3135, 8035, -5793, -1598, 7568, -6811},
    {5793, -6811, 3135, 1598, -5793, 8035, -7568, 4551},
    {5793, -8035, 7568, -6811, 5793, -4551, 3135, -1598},
};

// The SIMD row pass reads this copy while the reference reads kDctBasis, so a change to one must
// be made in both.
const int16_t kDctBasisPairs[4][16] = {
    {5793, 5793, 8035, 6811, 7568, 3135, 6811, -1598, 5793, -5793, 4551, -8035, 3135, -7568, 1598, -4551},
    {5793, 5793, 4551, 1598, -3135, -7568, -8035, -4551, -5793, 5793, 1598, 6811, 7568, -3135, 6811, -8035},
    {5793, 5793, -1598, -4551, -7568, -3135, 4551, 8035, 5793, -5793, -6811, -1598, -3135, 7568, 8035, -6811},
    {5793, 5793, -6811, -8035, 3135, 7568, 1598, -6811, -5793, 5793, 8035, -4551, -7568, 3135, 4551, -1598},
};

void ForwardDctUnquantised(const uint8_t* src, int pitch, int32_t out[64]) {
  // Columns: t[v][x] = sum over rows n of basis[v][n] · (s[n][x] − 128), 4 fraction bits.
  int32_t t[8][8];
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      int32_t sum = 0;
      for (int n = 0; n < 8; ++n) sum += kDctBasis[v][n] * (src[n * pitch + x] - 128);
      t[v][x] = (sum + 512) >> 10;
    }
  }
  // Rows: F[v][u] = sum over m of t[v][m] · basis[u][m], back to whole units.
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      int32_t sum = 0;
      for (int m = 0; m < 8; ++m) sum += t[v][m] * kDctBasis[u][m];
      // The 4 fraction bits and the 14 of the basis leave here. A flat block of 255 gives t[0][m]
      // = 5748, a sum of 266385312 and a DC of 1016, which is 8 · 127.
      out[8 * v + u] = (sum + 131072) >> 18;
    }
  }
}

uint64_t ForwardDctReference(const uint8_t* src, int pitch, const uint16_t* reciprocal,
                             const int16_t* threshold, int16_t* out) {
  int32_t f[64];
  ForwardDctUnquantised(src, pitch, f);
  uint64_t nonZero = 0;
  for (int i = 0; i < 64; ++i) {
    // A null threshold becomes 0, which no magnitude falls below, so the dead zone is off.
    out[i] = QuantiseCoefficient(f[i], reciprocal[i], threshold ? threshold[i] : 0);
    // Tested after quantisation, so a coefficient rounded to zero leaves its bit clear.
    nonZero |= static_cast<uint64_t>(out[i] != 0) << i;
  }
  return nonZero;
}

namespace {

// For block row r and the non-zero bits of that row's 8 coefficients, the same
// bits at their zig-zag positions.
struct ZigZagMasks {
  uint64_t row[8][256];
};

constexpr ZigZagMasks MakeZigZagMasks() {
  ZigZagMasks masks{};
  for (int r = 0; r < 8; ++r) {
    for (int bits = 0; bits < 256; ++bits) {
      uint64_t mask = 0;
      for (int k = 0; k < 64; ++k) {
        const int natural = jpeg::kZigZag[k];
        // Natural index 8 (row 1, column 0) sits at zig-zag position 2, so row[1][1] is 4.
        if (natural / 8 == r && ((bits >> (natural % 8)) & 1)) mask |= uint64_t{1} << k;
      }
      masks.row[r][bits] = mask;
    }
  }
  return masks;
}

constexpr ZigZagMasks kZigZagMasks = MakeZigZagMasks();

}  // namespace

uint64_t NaturalToZigZagMask(uint64_t natural) {
  uint64_t mask = 0;
  // Rows map to disjoint positions, so eight lookups can simply be ORed.
  for (int r = 0; r < 8; ++r) mask |= kZigZagMasks.row[r][(natural >> (8 * r)) & 0xFF];
  return mask;
}

void ForwardDctPairReference(const BlockPair& pair, const uint16_t* reciprocal, uint64_t zigZagMask[2]) {
  for (int i = 0; i < 2; ++i) {
    const uint64_t natural = ForwardDctReference(pair.src[i], pair.pitch[i], reciprocal, pair.threshold[i], pair.out[i]);
    zigZagMask[i] = NaturalToZigZagMask(natural);
  }
}

}  // namespace ovlenc

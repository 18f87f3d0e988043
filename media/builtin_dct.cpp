/*
 * Turns 64 samples into quantised coefficients with an eight-point pass down each column and then
 * one along each frequency row, its sums saturating at 16 bits. The column pass works with extra
 * low bits and gives some of them back before the row pass; QuantShift accounts for those that
 * remain when the multiplier is applied. Input is row-major but output is transposed, and the
 * multipliers must come in that same transposed order.
 */
#include "media/builtin_dct.h"

#include <algorithm>

#include "media/builtin_tables.h"

namespace vizora {

namespace {

int16_t Saturate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}
int16_t Add(int16_t a, int16_t b) { return Saturate(int32_t{a} + b); }
int16_t Sub(int16_t a, int16_t b) { return Saturate(int32_t{a} - b); }
// (a·c + 2^14) >> 15: the rounded 1.15 product.
int16_t MulQ15(int16_t a, int16_t c) { return static_cast<int16_t>((int32_t{a} * c + (1 << 14)) >> 15); }

// One 8-point pass over d[0..7], in place; outputs in frequency order.
void Aan8(int16_t* d) {
  const int16_t tmp0 = Add(d[0], d[7]), tmp7 = Sub(d[0], d[7]);
  const int16_t tmp1 = Add(d[1], d[6]), tmp6 = Sub(d[1], d[6]);
  const int16_t tmp2 = Add(d[2], d[5]), tmp5 = Sub(d[2], d[5]);
  const int16_t tmp3 = Add(d[3], d[4]), tmp4 = Sub(d[3], d[4]);

  const int16_t tmp10 = Add(tmp0, tmp3), tmp13 = Sub(tmp0, tmp3);
  const int16_t tmp11 = Add(tmp1, tmp2), tmp12 = Sub(tmp1, tmp2);
  d[0] = Add(tmp10, tmp11);
  d[4] = Sub(tmp10, tmp11);
  const int16_t z1 = MulQ15(Add(tmp12, tmp13), kAanCos4);
  d[2] = Add(tmp13, z1);
  d[6] = Sub(tmp13, z1);

  const int16_t odd10 = Add(tmp4, tmp5), odd11 = Add(tmp5, tmp6), odd12 = Add(tmp6, tmp7);
  const int16_t z5 = MulQ15(Sub(odd10, odd12), kAanCos6);
  const int16_t z2 = Add(MulQ15(odd10, kAanC2MinusC6), z5);
  const int16_t z4 = Add(Add(odd12, MulQ15(odd12, kAanC2PlusC6Minus1)), z5);
  const int16_t z3 = MulQ15(odd11, kAanCos4);
  const int16_t z11 = Add(tmp7, z3), z13 = Sub(tmp7, z3);
  d[5] = Add(z13, z2);
  d[3] = Sub(z13, z2);
  d[1] = Add(z11, z4);
  d[7] = Sub(z11, z4);
}

}  // namespace

int QuantShift(int transposedIndex) {
  const int u = transposedIndex / 8, v = transposedIndex % 8;
  // The pre-shift table is indexed by row and then column, so the transposed index is taken apart
  // and put together the other way round.
  return 17 + kRowPassBits[v] - kDctPreShift[8 * v + u];
}

void DctQuantReference(const int16_t* block, const uint16_t* multipliers, int16_t* coefficients) {
  // Column pass: columnOut[8v + x] = frequency v of column x.
  int16_t columnOut[64];
  for (int x = 0; x < 8; ++x) {
    int16_t d[8];
    for (int y = 0; y < 8; ++y) d[y] = static_cast<int16_t>(block[8 * y + x] * (1 << kColumnPassBits));
    Aan8(d);
    for (int v = 0; v < 8; ++v) {
      // Row 0 drops 4 - 1 = 3 bits and adds 4 first to round; row 7 drops one bit and adds 1. At
      // least one bit must go, or the shift count for the rounding term turns negative, so
      // kRowPassBits has to stay below kColumnPassBits.
      const int drop = kColumnPassBits - kRowPassBits[v];
      columnOut[8 * v + x] = static_cast<int16_t>(Add(d[v], static_cast<int16_t>(1 << (drop - 1))) >> drop);
    }
  }
  // Row pass along each frequency row v; the result lands transposed, at 8u + v.
  for (int v = 0; v < 8; ++v) {
    int16_t d[8];
    for (int x = 0; x < 8; ++x) d[x] = columnOut[8 * v + x];
    Aan8(d);
    for (int u = 0; u < 8; ++u) {
      const int i = 8 * u + v;
      const int shift = QuantShift(i);
      const int32_t product = int32_t{d[u]} * multipliers[i];
      // Halves round upwards on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2.
      const int32_t rounded = (product + (1 << (shift - 1))) >> shift;
      coefficients[i] = static_cast<int16_t>(std::clamp<int32_t>(rounded, -kCoefficientLimit, kCoefficientLimit));
    }
  }
}

void DctQuantPairReference(const int16_t* first, const int16_t* second, const uint16_t* multipliers,
                           int16_t* firstOut, int16_t* secondOut) {
  // A block may be its own output, since the column pass reads it whole before a coefficient is
  // stored. firstOut, however, is complete before second is read, so those two must not overlap.
  DctQuantReference(first, multipliers, firstOut);
  DctQuantReference(second, multipliers, secondOut);
}

}  // namespace vizora

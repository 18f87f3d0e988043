#pragma once
// The forward DCT with quantisation, in 16-bit fixed point: the scaled factorisation
// with five multiplications per eight samples, whose missing per-coefficient factors
// are folded, with the quantisation, into one 16-bit multiplier per coefficient.
//
// Precision: the column pass works on samples scaled by 16 and hands the row pass
// each frequency row v with as many of those bits as its largest possible results
// leave room for in 16 bits (the high rows are small, so they keep more); products
// round to nearest. The last step multiplies into 32 bits and rounds once, so a
// coefficient lies within one unit of F(v,u)/Q(v,u) rounded, and clamps to ±1023,
// the range the baseline Huffman tables can code.

#include <cstdint>

namespace vizora {

// The constants of the factorisation, 1.15 fixed point (the 1.306... product is taken
// as x + 0.306...·x).
inline constexpr int16_t kAanCos4 = 23170;     // 0.707106781
inline constexpr int16_t kAanCos6 = 12540;     // 0.382683433
inline constexpr int16_t kAanC2MinusC6 = 17734; // 0.541196100
inline constexpr int16_t kAanC2PlusC6Minus1 = 10045;  // 1.306562965 - 1

inline constexpr int kColumnPassBits = 4;  // samples enter the column pass times 16
// Row v enters the row pass times 2^kRowPassBits[v]: row results reach about
// 10·128·g(v) (g = 8, 10, 9.7, 8.5, 8, 5.7, 4, 2 for v = 0..7) before that scaling.
inline constexpr int kRowPassBits[8] = {1, 1, 1, 1, 1, 2, 2, 3};
inline constexpr int16_t kCoefficientLimit = 1023;

// Block of 64 level-shifted samples, row-major -> 64 quantised coefficients at index
// 8u + v; `multipliers` in the same transposed order.
void DctQuantReference(const int16_t* block, const uint16_t* multipliers, int16_t* coefficients);

// Two blocks that share the multipliers (the SIMD versions do them side by side).
using DctQuantPairFn = void (*)(const int16_t* first, const int16_t* second, const uint16_t* multipliers,
                                int16_t* firstOut, int16_t* secondOut);
void DctQuantPairReference(const int16_t* first, const int16_t* second, const uint16_t* multipliers,
                           int16_t* firstOut, int16_t* secondOut);

// Right shift that turns the row pass's result times its multiplier into the
// coefficient, for transposed index i = 8u + v: 17 + kRowPassBits[v] - preshift(v, u).
int QuantShift(int transposedIndex);

}  // namespace vizora

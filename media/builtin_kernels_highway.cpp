// The built-in encoder's kernels with SIMD, compiled once per instruction set. Each
// lane runs the same integer steps as the reference forms, so the coefficients, and
// with them the streams, are identical.
//
// The DCT works on two blocks at once where vectors hold sixteen 16-bit lanes, and on
// four with AVX-512: each 128-bit part holds one row of one block, and the
// transposition between the passes stays within parts. The quantisation widens the
// products to 32 bits for one exact rounding and packs them back, which restores the
// lane order within each part. The Huffman coder reads the coefficients in zig-zag
// order once, finds the non-zero ones through a vector compare turned into a 64-bit
// mask, and walks the mask with count-trailing-zeros instead of testing every
// coefficient.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "media/builtin_kernels_highway.cpp"
// Only the sets the program dispatches to; the rest use the reference forms.
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "encoder/jpeg_huffman.h"
#include "media/builtin_kernels.h"
#include "media/builtin_tables.h"

#ifndef VIZORA_BUILTIN_KERNELS_TABLES
#define VIZORA_BUILTIN_KERNELS_TABLES
namespace vizora {
namespace {
// The quantisation's right shift per coefficient, in the DCT's transposed order.
alignas(16) const int16_t kQuantShifts[64] = {
#define S(i) static_cast<int16_t>(17 + kRowPassBits[(i) % 8] - kDctPreShift[8 * ((i) % 8) + (i) / 8])
    S(0),  S(1),  S(2),  S(3),  S(4),  S(5),  S(6),  S(7),  S(8),  S(9),  S(10), S(11), S(12),
    S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23), S(24), S(25),
    S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35), S(36), S(37), S(38),
    S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47), S(48), S(49), S(50), S(51),
    S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59), S(60), S(61), S(62), S(63)
#undef S
};
// The coding order as 16-bit lane indices, for a two-register permute.
alignas(64) const uint16_t kCodingOrderLanes[64] = {
#define O(k) static_cast<uint16_t>(kBuiltinCodingOrder[k])
    O(0),  O(1),  O(2),  O(3),  O(4),  O(5),  O(6),  O(7),  O(8),  O(9),  O(10), O(11), O(12),
    O(13), O(14), O(15), O(16), O(17), O(18), O(19), O(20), O(21), O(22), O(23), O(24), O(25),
    O(26), O(27), O(28), O(29), O(30), O(31), O(32), O(33), O(34), O(35), O(36), O(37), O(38),
    O(39), O(40), O(41), O(42), O(43), O(44), O(45), O(46), O(47), O(48), O(49), O(50), O(51),
    O(52), O(53), O(54), O(55), O(56), O(57), O(58), O(59), O(60), O(61), O(62), O(63)
#undef O
};
}  // namespace
}  // namespace vizora
#endif

HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// Never dispatched to; present because every compiled set defines the functions.
void FormUyvyMcuSimd(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int16_t (*blocks)[64]) {
  FormUyvyMcuReference(topLeft, pitch, sampling, blocks);
}
void DctQuantPairSimd(const int16_t* first, const int16_t* second, const uint16_t* multipliers,
                      int16_t* firstOut, int16_t* secondOut) {
  DctQuantPairReference(first, second, multipliers, firstOut, secondOut);
}
void FormDctUyvyMcusSimd(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int mcus,
                         const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                         int16_t (*coefficients)[64]) {
  FormDctUyvyMcusReference(topLeft, pitch, sampling, mcus, lumaMultipliers, chromaMultipliers, coefficients);
}
void EncodeBlockSimd(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                     const uint32_t* acTable, jpeg::BitWriter& writer) {
  EncodeBlockReference(coefficients, prediction, dcTable, acTable, writer);
}
void EncodeMcuSimd(const int16_t (*coefficients)[64], int blocks, int lumaBlocks, int16_t* predictions,
                   const BuiltinMcuTables& tables, jpeg::BitWriter& writer) {
  EncodeMcuReference(coefficients, blocks, lumaBlocks, predictions, tables, writer);
}
#else

// ---- Block forming from packed 4:2:2 words (Cb, Y0, Cr, Y1) ----

void FormUyvyMcuSimd(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int16_t (*blocks)[64]) {
  const hn::Full128<uint16_t> du;
  const hn::Full128<int16_t> di;
  const auto bias = hn::Set(du, 128);
  const int32_t rows = sampling == kSampling420 ? 16 : 8;
  const int32_t halves = sampling == kSamplingGrey ? 1 : 2;  // 8-pixel halves per MCU row
  const int lumaBlocks = sampling == kSampling420 ? 4 : sampling == kSampling422 ? 2 : 1;
  // Luma: the high byte of each 16-bit lane.
  for (int32_t y = 0; y < rows; ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(topLeft + static_cast<size_t>(y) * pitch);
    for (int32_t h = 0; h < halves; ++h) {
      const auto words = hn::LoadU(du, row + 8 * h);
      const auto luma = hn::BitCast(di, hn::Sub(hn::ShiftRight<8>(words), bias));
      hn::StoreU(luma, di, blocks[h + (y / 8) * halves] + 8 * (y % 8));
    }
  }
  if (sampling == kSamplingGrey) return;
  // Chroma: the low bytes, Cb and Cr alternating; 4:2:0 averages two rows first.
  const auto lowByte = hn::Set(du, 0xFF);
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* upper = topLeft + static_cast<size_t>(sampling == kSampling420 ? 2 * r : r) * pitch;
    const uint16_t* up = reinterpret_cast<const uint16_t*>(upper);
    auto left = hn::And(hn::LoadU(du, up), lowByte);
    auto right = hn::And(hn::LoadU(du, up + 8), lowByte);
    if (sampling == kSampling420) {
      const uint16_t* down = reinterpret_cast<const uint16_t*>(upper + pitch);
      left = hn::AverageRound(left, hn::And(hn::LoadU(du, down), lowByte));
      right = hn::AverageRound(right, hn::And(hn::LoadU(du, down + 8), lowByte));
    }
    const auto cb = hn::BitCast(di, hn::Sub(hn::ConcatEven(du, right, left), bias));
    const auto cr = hn::BitCast(di, hn::Sub(hn::ConcatOdd(du, right, left), bias));
    hn::StoreU(cb, di, blocks[lumaBlocks] + 8 * r);
    hn::StoreU(cr, di, blocks[lumaBlocks + 1] + 8 * r);
  }
}

// ---- DCT and quantisation ----

template <class D, class V = hn::Vec<D>>
HWY_INLINE void Aan8(D d, V* x) {
  const V tmp0 = hn::SaturatedAdd(x[0], x[7]), tmp7 = hn::SaturatedSub(x[0], x[7]);
  const V tmp1 = hn::SaturatedAdd(x[1], x[6]), tmp6 = hn::SaturatedSub(x[1], x[6]);
  const V tmp2 = hn::SaturatedAdd(x[2], x[5]), tmp5 = hn::SaturatedSub(x[2], x[5]);
  const V tmp3 = hn::SaturatedAdd(x[3], x[4]), tmp4 = hn::SaturatedSub(x[3], x[4]);

  const V tmp10 = hn::SaturatedAdd(tmp0, tmp3), tmp13 = hn::SaturatedSub(tmp0, tmp3);
  const V tmp11 = hn::SaturatedAdd(tmp1, tmp2), tmp12 = hn::SaturatedSub(tmp1, tmp2);
  x[0] = hn::SaturatedAdd(tmp10, tmp11);
  x[4] = hn::SaturatedSub(tmp10, tmp11);
  const V z1 = hn::MulFixedPoint15(hn::SaturatedAdd(tmp12, tmp13), hn::Set(d, kAanCos4));
  x[2] = hn::SaturatedAdd(tmp13, z1);
  x[6] = hn::SaturatedSub(tmp13, z1);

  const V odd10 = hn::SaturatedAdd(tmp4, tmp5), odd11 = hn::SaturatedAdd(tmp5, tmp6);
  const V odd12 = hn::SaturatedAdd(tmp6, tmp7);
  const V z5 = hn::MulFixedPoint15(hn::SaturatedSub(odd10, odd12), hn::Set(d, kAanCos6));
  const V z2 = hn::SaturatedAdd(hn::MulFixedPoint15(odd10, hn::Set(d, kAanC2MinusC6)), z5);
  const V z4 =
      hn::SaturatedAdd(hn::SaturatedAdd(odd12, hn::MulFixedPoint15(odd12, hn::Set(d, kAanC2PlusC6Minus1))), z5);
  const V z3 = hn::MulFixedPoint15(odd11, hn::Set(d, kAanCos4));
  const V z11 = hn::SaturatedAdd(tmp7, z3), z13 = hn::SaturatedSub(tmp7, z3);
  x[5] = hn::SaturatedAdd(z13, z2);
  x[3] = hn::SaturatedSub(z13, z2);
  x[1] = hn::SaturatedAdd(z11, z4);
  x[7] = hn::SaturatedSub(z11, z4);
}

// Transposes the 8x8 block in each 128-bit half.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void Transpose8x8(D d, V* x) {
  const hn::Repartition<int32_t, D> d32;
  const hn::Repartition<int64_t, D> d64;
  V a[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = hn::InterleaveLower(d, x[2 * i], x[2 * i + 1]);
    a[2 * i + 1] = hn::InterleaveUpper(d, x[2 * i], x[2 * i + 1]);
  }
  hn::Vec<decltype(d32)> b[8];
  for (int i = 0; i < 2; ++i) {
    const auto p = hn::BitCast(d32, a[4 * i]), q = hn::BitCast(d32, a[4 * i + 2]);
    const auto r = hn::BitCast(d32, a[4 * i + 1]), s = hn::BitCast(d32, a[4 * i + 3]);
    b[4 * i + 0] = hn::InterleaveLower(d32, p, q);  // columns 0, 1 of four rows
    b[4 * i + 1] = hn::InterleaveUpper(d32, p, q);  // columns 2, 3
    b[4 * i + 2] = hn::InterleaveLower(d32, r, s);  // columns 4, 5
    b[4 * i + 3] = hn::InterleaveUpper(d32, r, s);  // columns 6, 7
  }
  for (int i = 0; i < 4; ++i) {
    const auto top = hn::BitCast(d64, b[i]), bottom = hn::BitCast(d64, b[4 + i]);
    x[2 * i] = hn::BitCast(d, hn::InterleaveLower(d64, top, bottom));
    x[2 * i + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, top, bottom));
  }
}

// Each frequency row down to the bits the row pass keeps for it.
template <int kRow, class D, class V = hn::Vec<D>>
HWY_INLINE void DropBits(D d, V* x) {
  if constexpr (kRow < 8) {
    constexpr int kDrop = kColumnPassBits - kRowPassBits[kRow];
    x[kRow] = hn::ShiftRight<kDrop>(hn::SaturatedAdd(x[kRow], hn::Set(d, 1 << (kDrop - 1))));
    DropBits<kRow + 1>(d, x);
  }
}

// Rows in x (one row of each block per 128-bit half) -> quantised coefficients in x,
// x[u] holding frequency (v, u) in lane v of each half.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void DctQuant(D d, V* x, const uint16_t* multipliers) {
  const hn::Repartition<int32_t, D> d32;
  const hn::RebindToUnsigned<D> du;
  for (int r = 0; r < 8; ++r) x[r] = hn::ShiftLeft<kColumnPassBits>(x[r]);
  Aan8(d, x);
  DropBits<0>(d, x);
  Transpose8x8(d, x);
  Aan8(d, x);

  const auto one = hn::Set(d32, 1);
  const V low = hn::Set(d, -kCoefficientLimit), high = hn::Set(d, kCoefficientLimit);
  for (int u = 0; u < 8; ++u) {
    const V m = hn::BitCast(d, hn::LoadDup128(du, multipliers + 8 * u));
    const V shifts = hn::LoadDup128(d, kQuantShifts + 8 * u);
    // The exact 32-bit products from their low and high halves.
    const V productLow16 = hn::Mul(x[u], m), productHigh16 = hn::MulHigh(x[u], m);
    auto first = hn::BitCast(d32, hn::InterleaveLower(d, productLow16, productHigh16));
    auto second = hn::BitCast(d32, hn::InterleaveUpper(d, productLow16, productHigh16));
    const auto firstShift = hn::BitCast(d32, hn::InterleaveLower(d, shifts, hn::Zero(d)));
    const auto secondShift = hn::BitCast(d32, hn::InterleaveUpper(d, shifts, hn::Zero(d)));
    first = hn::Add(first, one << hn::Sub(firstShift, one)) >> firstShift;
    second = hn::Add(second, one << hn::Sub(secondShift, one)) >> secondShift;
    x[u] = hn::Min(hn::Max(hn::ReorderDemote2To(d, first, second), low), high);
  }
}

void DctQuantPairSimd(const int16_t* first, const int16_t* second, const uint16_t* multipliers,
                      int16_t* firstOut, int16_t* secondOut) {
  const hn::CappedTag<int16_t, 16> d;
  using V = hn::Vec<decltype(d)>;
  V x[8];
  if constexpr (hn::MaxLanes(d) >= 16) {
    const hn::Half<decltype(d)> dh;
    for (int r = 0; r < 8; ++r) x[r] = hn::Combine(d, hn::LoadU(dh, second + 8 * r), hn::LoadU(dh, first + 8 * r));
    DctQuant(d, x, multipliers);
    for (int u = 0; u < 8; ++u) {
      hn::StoreU(hn::LowerHalf(dh, x[u]), dh, firstOut + 8 * u);
      hn::StoreU(hn::UpperHalf(dh, x[u]), dh, secondOut + 8 * u);
    }
  } else {
    for (int r = 0; r < 8; ++r) x[r] = hn::LoadU(d, first + 8 * r);
    DctQuant(d, x, multipliers);
    for (int u = 0; u < 8; ++u) hn::StoreU(x[u], d, firstOut + 8 * u);
    for (int r = 0; r < 8; ++r) x[r] = hn::LoadU(d, second + 8 * r);
    DctQuant(d, x, multipliers);
    for (int u = 0; u < 8; ++u) hn::StoreU(x[u], d, secondOut + 8 * u);
  }
}

// ---- Block forming straight into the DCT ----

// Stores the two blocks' coefficients of a paired DCT (one per 128-bit half).
template <class D, class V = hn::Vec<D>>
HWY_INLINE void StorePair(D d, const V* x, int16_t* firstOut, int16_t* secondOut) {
  const hn::Half<D> dh;
  (void)d;
  for (int u = 0; u < 8; ++u) {
    hn::StoreU(hn::LowerHalf(dh, x[u]), dh, firstOut + 8 * u);
    hn::StoreU(hn::UpperHalf(dh, x[u]), dh, secondOut + 8 * u);
  }
}

#if HWY_TARGET == HWY_AVX3
// Stores the four blocks' coefficients of a 512-bit DCT (one per 128-bit part).
HWY_INLINE void StoreQuad(const hn::Vec<hn::Full512<int16_t>>* q, int16_t* out0, int16_t* out1, int16_t* out2,
                          int16_t* out3) {
  for (int u = 0; u < 8; ++u) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + 8 * u), _mm512_castsi512_si128(q[u].raw));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + 8 * u), _mm512_extracti32x4_epi32(q[u].raw, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out2 + 8 * u), _mm512_extracti32x4_epi32(q[u].raw, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out3 + 8 * u), _mm512_extracti32x4_epi32(q[u].raw, 3));
  }
}

// All four luma blocks of a 4:2:0 MCU at once: rows r and r + 8 of the MCU in one
// 512-bit register, the blocks in raster order in its four 128-bit parts.
HWY_INLINE void LumaQuad420(const uint8_t* topLeft, size_t pitch, const uint16_t* lumaMultipliers,
                            int16_t (*coefficients)[64]) {
  const hn::Full512<int16_t> dq;
  const hn::Full512<uint16_t> dqu;
  const hn::Full256<uint16_t> dhu;
  hn::Vec<decltype(dq)> q[8];
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = topLeft + static_cast<size_t>(r) * pitch;
    const auto top = hn::LoadU(dhu, reinterpret_cast<const uint16_t*>(row));
    const auto bottom = hn::LoadU(dhu, reinterpret_cast<const uint16_t*>(row + 8 * pitch));
    q[r] = hn::BitCast(dq, hn::Sub(hn::ShiftRight<8>(hn::Combine(dqu, bottom, top)), hn::Set(dqu, 128)));
  }
  DctQuant(dq, q, lumaMultipliers);
  StoreQuad(q, coefficients[0], coefficients[1], coefficients[2], coefficients[3]);
}
#endif

// Sixteen packed pixels are one row of two side-by-side luma blocks, the low 128 bits
// the left block's: just the layout the paired DCT works on, so the rows go from the
// frame into its registers. A chroma row holds 8 Cb and 8 Cr, which become the rows of
// the Cb and Cr blocks side by side in the same way.
HWY_INLINE void FormDctUyvyMcu(const uint8_t* topLeft, size_t pitch, JpegSampling sampling,
                               const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                               int16_t (*coefficients)[64]) {
  const hn::CappedTag<int16_t, 16> d;
  if constexpr (hn::MaxLanes(d) < 16) {
    alignas(64) int16_t blocks[6][64];
    FormUyvyMcuSimd(topLeft, pitch, sampling, blocks);
    const int lumaBlocks = sampling == kSampling420 ? 4 : sampling == kSampling422 ? 2 : 1;
    for (int b = 0; b < lumaBlocks; b += 2) {
      const int second = b + 1 < lumaBlocks ? b + 1 : b;
      DctQuantPairSimd(blocks[b], blocks[second], lumaMultipliers, coefficients[b], coefficients[second]);
    }
    if (sampling != kSamplingGrey) {
      DctQuantPairSimd(blocks[lumaBlocks], blocks[lumaBlocks + 1], chromaMultipliers, coefficients[lumaBlocks],
                       coefficients[lumaBlocks + 1]);
    }
  } else {
    if (sampling == kSamplingGrey) {  // one 8x8 block per MCU: nothing to pair
      alignas(64) int16_t blocks[1][64];
      FormUyvyMcuSimd(topLeft, pitch, sampling, blocks);
      DctQuantPairSimd(blocks[0], blocks[0], lumaMultipliers, coefficients[0], coefficients[0]);
      return;
    }
    const hn::RebindToUnsigned<decltype(d)> du;
    using V = hn::Vec<decltype(d)>;
    const auto bias = hn::Set(du, 128);
    V x[8];
    const int lumaPairs = sampling == kSampling420 ? 2 : 1;
    int firstPair = 0;
#if HWY_TARGET == HWY_AVX3
    if (sampling == kSampling420) {
      LumaQuad420(topLeft, pitch, lumaMultipliers, coefficients);
      firstPair = 2;
    }
#endif
    for (int pair = firstPair; pair < lumaPairs; ++pair) {
      for (int r = 0; r < 8; ++r) {
        const uint8_t* row = topLeft + static_cast<size_t>(8 * pair + r) * pitch;
        const auto words = hn::LoadU(du, reinterpret_cast<const uint16_t*>(row));
        x[r] = hn::BitCast(d, hn::Sub(hn::ShiftRight<8>(words), bias));
      }
      DctQuant(d, x, lumaMultipliers);
      StorePair(d, x, coefficients[2 * pair], coefficients[2 * pair + 1]);
    }
    const auto lowByte = hn::Set(du, 0xFF);
    for (int r = 0; r < 8; ++r) {
      const uint8_t* upper = topLeft + static_cast<size_t>(sampling == kSampling420 ? 2 * r : r) * pitch;
      auto chroma = hn::And(hn::LoadU(du, reinterpret_cast<const uint16_t*>(upper)), lowByte);
      if (sampling == kSampling420) {
        const auto lower = hn::And(hn::LoadU(du, reinterpret_cast<const uint16_t*>(upper + pitch)), lowByte);
        chroma = hn::AverageRound(chroma, lower);
      }
      // Cb in the even lanes, Cr in the odd ones: Cb to the low half, Cr to the high.
      const auto cbCr = hn::ConcatUpperLower(du, hn::ConcatOdd(du, chroma, chroma), hn::ConcatEven(du, chroma, chroma));
      x[r] = hn::BitCast(d, hn::Sub(cbCr, bias));
    }
    DctQuant(d, x, chromaMultipliers);
    const int lumaBlocks = 2 * lumaPairs;
    StorePair(d, x, coefficients[lumaBlocks], coefficients[lumaBlocks + 1]);
  }
}

#if HWY_TARGET == HWY_AVX3
// Two side-by-side 4:2:0 MCUs: each MCU's luma blocks in one 512-bit DCT, and the Cb
// and Cr blocks of both MCUs in a third. A 32-pixel chroma row holds each MCU's 8 Cb
// and 8 Cr, which one permute puts in the order Cb, Cr, Cb, Cr of 128-bit parts.
HWY_INLINE void FormDctTwoUyvyMcus420(const uint8_t* topLeft, size_t pitch, const uint16_t* lumaMultipliers,
                                      const uint16_t* chromaMultipliers, int16_t (*coefficients)[64]) {
  LumaQuad420(topLeft, pitch, lumaMultipliers, coefficients);
  LumaQuad420(topLeft + 32, pitch, lumaMultipliers, coefficients + 6);
  const hn::Full512<int16_t> dq;
  const hn::Full512<uint16_t> dqu;
  const auto bias = hn::Set(dqu, 128);
  hn::Vec<decltype(dq)> q[8];
  alignas(64) static constexpr uint16_t kChromaOrder[32] = {0,  2,  4,  6,  8,  10, 12, 14, 1,  3,  5,
                                                            7,  9,  11, 13, 15, 16, 18, 20, 22, 24, 26,
                                                            28, 30, 17, 19, 21, 23, 25, 27, 29, 31};
  const auto order = hn::Load(dqu, kChromaOrder);
  const auto lowByte = hn::Set(dqu, 0xFF);
  for (int r = 0; r < 8; ++r) {
    const uint8_t* upper = topLeft + static_cast<size_t>(2 * r) * pitch;
    const auto above = hn::And(hn::LoadU(dqu, reinterpret_cast<const uint16_t*>(upper)), lowByte);
    const auto below = hn::And(hn::LoadU(dqu, reinterpret_cast<const uint16_t*>(upper + pitch)), lowByte);
    const auto chroma = hn::AverageRound(above, below);
    const auto ordered = hn::VFromD<decltype(dqu)>{_mm512_permutexvar_epi16(order.raw, chroma.raw)};
    q[r] = hn::BitCast(dq, hn::Sub(ordered, bias));
  }
  DctQuant(dq, q, chromaMultipliers);
  StoreQuad(q, coefficients[4], coefficients[5], coefficients[10], coefficients[11]);
}
#endif

void FormDctUyvyMcusSimd(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int mcus,
                         const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                         int16_t (*coefficients)[64]) {
#if HWY_TARGET == HWY_AVX3
  if (sampling == kSampling420 && mcus == 2) {
    FormDctTwoUyvyMcus420(topLeft, pitch, lumaMultipliers, chromaMultipliers, coefficients);
    return;
  }
#endif
  const int blocksPerMcu = sampling == kSampling420 ? 6 : sampling == kSampling422 ? 4 : 1;
  const size_t mcuBytes = sampling == kSamplingGrey ? 16 : 32;
  for (int m = 0; m < mcus; ++m) {
    FormDctUyvyMcu(topLeft + m * mcuBytes, pitch, sampling, lumaMultipliers, chromaMultipliers,
                   coefficients + m * blocksPerMcu);
  }
}

// ---- Huffman coding ----

// Codes one block into `writer` (a local of the caller, so it stays in registers),
// which has room for the worst block: the loop does not test the end. Each code is at
// most 26 bits (16 + 10) and fewer than 8 bits stay pending after a flush, so two AC
// codes, or the DC code (at most 22 bits) and one AC code, fit the accumulator
// together: it is flushed after every pair. Runs of 16 zeros are flushed at once.
HWY_INLINE void CodeBlock(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                          const uint32_t* acTable, const uint32_t* acSymbols, jpeg::BitWriter& writer) {
  alignas(64) int16_t zigzag[64];
  uint64_t nonZero = 0;
#if HWY_TARGET == HWY_AVX3
  // The whole block sits in two 512-bit registers: two permutes give the coding
  // order, two tests the non-zero mask. The magnitude categories (from the exponent
  // of the magnitude as a float, converted in the 32-bit lane that holds it) and the
  // bits that follow each code (shifted above the symbol table's length field) are
  // made here for all coefficients, which takes them off the coding loop's dependency
  // chain.
  alignas(64) int16_t categories[64];
  alignas(64) uint16_t extras[64];
  {
    const __m512i first = _mm512_loadu_si512(coefficients), second = _mm512_loadu_si512(coefficients + 32);
    const __m512i ones = _mm512_set1_epi16(1);
    for (int part = 0; part < 2; ++part) {
      const __m512i z = _mm512_permutex2var_epi16(first, _mm512_load_si512(kCodingOrderLanes + 32 * part), second);
      _mm512_store_si512(zigzag + 32 * part, z);
      nonZero |= static_cast<uint64_t>(_mm512_test_epi16_mask(z, z)) << (32 * part);
      const __m512i magnitude = _mm512_abs_epi16(z);
      auto exponentOf = [](__m512i wide) {  // biased: 127 + category - 1, or 0 for 0
        return _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(wide)), 23);
      };
      const __m512i evenExponents = exponentOf(_mm512_and_si512(magnitude, _mm512_set1_epi32(0xFFFF)));
      const __m512i oddExponents = exponentOf(_mm512_srli_epi32(magnitude, 16));
      const __m512i categoryAll = _mm512_subs_epu16(
          _mm512_or_si512(evenExponents, _mm512_slli_epi32(oddExponents, 16)), _mm512_set1_epi16(126));
      const __m512i mask = _mm512_sub_epi16(_mm512_sllv_epi16(ones, categoryAll), ones);
      const __m512i extra =
          _mm512_slli_epi16(_mm512_and_si512(_mm512_add_epi16(z, _mm512_srai_epi16(z, 15)), mask), 5);
      _mm512_store_si512(categories + 32 * part, categoryAll);
      _mm512_store_si512(extras + 32 * part, extra);
    }
  }
  auto categoryAt = [&](int k, int32_t) { return static_cast<int>(categories[k]); };
  auto extraAt = [&](int k, int32_t, int) { return static_cast<uint32_t>(extras[k]); };
#else
  for (int k = 0; k < 64; ++k) zigzag[k] = coefficients[kBuiltinCodingOrder[k]];
  const hn::CappedTag<int16_t, 16> d;
  const size_t lanes = hn::Lanes(d);
  for (size_t at = 0; at < 64; at += lanes) {
    uint8_t bits[8] = {};
    hn::StoreMaskBits(d, hn::Ne(hn::Load(d, zigzag + at), hn::Zero(d)), bits);
    uint64_t laneBits = 0;
    std::memcpy(&laneBits, bits, (lanes + 7) / 8);
    nonZero |= laneBits << at;
  }
  auto categoryAt = [](int, int32_t value) {
    const int32_t sign = value >> 31;
    return 32 - __builtin_clz(static_cast<uint32_t>((value ^ sign) - sign));
  };
  auto extraAt = [](int, int32_t value, int category) {
    return (static_cast<uint32_t>(value + (value >> 31)) & ((1u << category) - 1u)) << 5;
  };
#endif

  const int32_t dc = zigzag[0];
  const int32_t difference = dc - prediction;
  prediction = static_cast<int16_t>(dc);
  const int dcCategory = jpeg::MagnitudeCategory(difference);
  const uint32_t dcEntry = dcTable[dcCategory];
  writer.Add(((dcEntry & 0xFFFF) << dcCategory) | jpeg::MagnitudeBits(difference, dcCategory),
             static_cast<int>(dcEntry >> 16) + dcCategory);

  uint64_t remaining = nonZero & ~uint64_t{1};
  int last = 0;
  // The next non-zero coefficient's code and bits, after any runs of 16 zeros.
  auto addNext = [&] {
    const int k = __builtin_ctzll(remaining);
    remaining &= remaining - 1;
    int run = k - last - 1;
    last = k;
    for (; run >= 16; run -= 16) {
      writer.Add(acTable[0xF0] & 0xFFFF, static_cast<int>(acTable[0xF0] >> 16));
      writer.FlushInRoom();
    }
    const int32_t value = zigzag[k];
    const int category = categoryAt(k, value);
    const uint32_t symbol = acSymbols[run * 16 + category] | extraAt(k, value, category);
    writer.Add(symbol >> 5, static_cast<int>(symbol & 31));
  };
  if (remaining != 0) addNext();
  writer.FlushInRoom();
  while (remaining != 0) {
    addNext();
    if (remaining == 0) break;
    addNext();
    writer.FlushInRoom();
  }
  if (last != 63) writer.Add(acTable[0x00] & 0xFFFF, static_cast<int>(acTable[0x00] >> 16));
  writer.FlushInRoom();
}

void EncodeBlockSimd(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                     const uint32_t* acTable, jpeg::BitWriter& out) {
  if (!out.HasRoomFor(kBuiltinWorstBlockBytes)) {  // near the end: the coder that tests it
    EncodeBlockReference(coefficients, prediction, dcTable, acTable, out);
    return;
  }
  const BuiltinAcSymbolTable symbols = BuildBuiltinAcSymbolTable(acTable);
  jpeg::BitWriter writer = out;
  CodeBlock(coefficients, prediction, dcTable, acTable, symbols.data(), writer);
  out.CopyProgressFrom(writer);
}

void EncodeMcuSimd(const int16_t (*coefficients)[64], int blocks, int lumaBlocks, int16_t* predictions,
                   const BuiltinMcuTables& tables, jpeg::BitWriter& out) {
  if (!out.HasRoomFor(static_cast<size_t>(blocks) * kBuiltinWorstBlockBytes)) {  // near the end, see CodeBlock
    EncodeMcuReference(coefficients, blocks, lumaBlocks, predictions, tables, out);
    return;
  }
  jpeg::BitWriter writer = out;  // in registers for the MCU (see builtin_huffman.h)
  for (int b = 0; b < lumaBlocks; ++b) {
    CodeBlock(coefficients[b], predictions[0], tables.lumaDc, tables.lumaAc, tables.lumaAcSymbols.data(), writer);
  }
  for (int b = lumaBlocks; b < blocks; ++b) {
    CodeBlock(coefficients[b], predictions[1 + b - lumaBlocks], tables.chromaDc, tables.chromaAc,
              tables.chromaAcSymbols.data(), writer);
  }
  out.CopyProgressFrom(writer);
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vizora {

int FastBuiltinKernels(BuiltinKernels* out, int capacity) {
  const int64_t supported = hwy::SupportedTargets();
  int count = 0;
#define VIZORA_BUILTIN_KERNELS(TARGET, NAMESPACE, NAME)                                                     \
  if (count < capacity && (supported & TARGET) != 0) {                                                      \
    out[count++] = BuiltinKernels{NAME,                                                                     \
                                  NAMESPACE::FormUyvyMcuSimd,                                               \
                                  NAMESPACE::DctQuantPairSimd,                                              \
                                  NAMESPACE::FormDctUyvyMcusSimd,                                           \
                                  NAMESPACE::EncodeBlockSimd,                                               \
                                  NAMESPACE::EncodeMcuSimd};                                                \
  }
#if (HWY_TARGETS & HWY_SSE4) && HWY_ARCH_X86
  VIZORA_BUILTIN_KERNELS(HWY_SSE4, N_SSE4, "sse4")
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_ARCH_X86
  VIZORA_BUILTIN_KERNELS(HWY_AVX2, N_AVX2, "avx2")
#endif
#if (HWY_TARGETS & HWY_AVX3) && HWY_ARCH_X86
  VIZORA_BUILTIN_KERNELS(HWY_AVX3, N_AVX3, "avx3")
#endif
#undef VIZORA_BUILTIN_KERNELS
  (void)supported;
  (void)out;
  (void)capacity;
  return count;
}

}  // namespace vizora
#endif

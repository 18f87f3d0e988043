// The forward DCT and quantisation with SIMD, compiled once per instruction set.
// Same integer steps as ForwardDctReference, so the results are identical: vectors
// run along the 8 columns in the column pass and along the 8 frequencies u in the
// row pass, which needs no transposes. Lanes are capped at 8 (one block row). The
// paired form for AVX2 holds a row of each of two blocks in one register instead.
// The row pass relies on x86's pairwise 16-bit multiply-add (lane i sums products
// 2i and 2i+1), which is why only x86 sets are dispatched to.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "encoder/dct_highway.cpp"
// Only the sets this library dispatches to; the rest fall back to the reference.
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstring>

#include "encoder/colour_highway.h"
#include "encoder/dct.h"
#include "encoder/dct_highway.h"
#include "encoder/jpeg_standard_tables.h"

// Two neighbouring 16-bit values read as one 32-bit value.
typedef int32_t AliasedInt32 __attribute__((may_alias));

HWY_BEFORE_NAMESPACE();
namespace ovlenc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// Never dispatched to; present because every compiled set defines the function.
uint64_t ForwardDctSimd(const uint8_t* src, int pitch, const uint16_t* reciprocal,
                        const int16_t* threshold, int16_t* out) {
  return ForwardDctReference(src, pitch, reciprocal, threshold, out);
}
void ForwardDctPairSimd(const BlockPair& pair, const uint16_t* reciprocal, uint64_t zigZagMask[2]) {
  ForwardDctPairReference(pair, reciprocal, zigZagMask);
}
#else
uint64_t ForwardDctSimd(const uint8_t* src, int pitch, const uint16_t* reciprocal,
                        const int16_t* threshold, int16_t* out) {
  const hn::CappedTag<int32_t, 8> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const hn::Rebind<int16_t, decltype(d)> d16;
  const hn::Repartition<int16_t, decltype(d)> dPairs;
  using V = hn::Vec<decltype(d)>;
  const size_t lanes = hn::Lanes(d);

  // Column-pass results fit 16 bits (at most 5248 in magnitude), so the row pass
  // can multiply pairs of them at once (16-bit products summed into 32 bits).
  alignas(64) int16_t t[64];
#if HWY_TARGET == HWY_AVX2
  // All 8 columns at once: pairs of rows interleaved into 16-bit lanes, so that one
  // pairwise multiply-add takes two basis terms.
  {
    const hn::Full64<uint8_t> dRowBytes;
    const hn::Full128<int16_t> dRow;
    auto interleave = [&](hn::Vec<decltype(dRow)> a, hn::Vec<decltype(dRow)> b) {
      return hn::Combine(dPairs, hn::InterleaveUpper(dRow, a, b), hn::InterleaveLower(dRow, a, b));
    };
    // Pair constant: the first term's factor in the low half, the second's in the high.
    auto factors = [&](int32_t first, int32_t second) {
      return hn::BitCast(dPairs, hn::Set(d, static_cast<int32_t>((static_cast<uint32_t>(first) & 0xFFFFu) |
                                                                 (static_cast<uint32_t>(second) << 16))));
    };
    V unused = hn::Zero(d);
    auto madd = [&](hn::Vec<decltype(dPairs)> pairs, int32_t first, int32_t second, V sum) {
      return hn::ReorderWidenMulAccumulate(d, pairs, factors(first, second), sum, unused);
    };
    hn::Vec<decltype(dRow)> rows[8];
    for (int n = 0; n < 8; ++n) {
      rows[n] = hn::Sub(hn::BitCast(dRow, hn::PromoteTo(hn::RebindToUnsigned<decltype(dRow)>(),
                                                         hn::LoadU(dRowBytes, src + n * pitch))),
                        hn::Set(dRow, 128));
    }
    hn::Vec<decltype(dRow)> sum[4], difference[4];
    for (int n = 0; n < 4; ++n) {
      sum[n] = hn::Add(rows[n], rows[7 - n]);
      difference[n] = hn::Sub(rows[n], rows[7 - n]);
    }
    const auto evenSums = interleave(hn::Add(sum[0], sum[3]), hn::Add(sum[1], sum[2]));
    const auto evenDifferences = interleave(hn::Sub(sum[0], sum[3]), hn::Sub(sum[1], sum[2]));
    const auto odd01 = interleave(difference[0], difference[1]);
    const auto odd23 = interleave(difference[2], difference[3]);
    const V rounding = hn::Set(d, 512);
    V column[8];
    column[0] = madd(evenSums, kDctBasis[0][0], kDctBasis[0][1], rounding);
    column[4] = madd(evenSums, kDctBasis[4][0], kDctBasis[4][1], rounding);
    column[2] = madd(evenDifferences, kDctBasis[2][0], kDctBasis[2][1], rounding);
    column[6] = madd(evenDifferences, kDctBasis[6][0], kDctBasis[6][1], rounding);
    for (int v = 1; v < 8; v += 2) {
      column[v] = madd(odd23, kDctBasis[v][2], kDctBasis[v][3], madd(odd01, kDctBasis[v][0], kDctBasis[v][1], rounding));
    }
    for (int v = 0; v < 8; ++v) hn::StoreU(hn::DemoteTo(d16, hn::ShiftRight<10>(column[v])), d16, t + 8 * v);
  }
#else
  for (size_t x0 = 0; x0 < 8; x0 += lanes) {
    V rows[8];
    for (int n = 0; n < 8; ++n) {
      rows[n] = hn::Sub(hn::PromoteTo(d, hn::LoadU(d8, src + n * pitch + x0)), hn::Set(d, 128));
    }
    // The basis is symmetric in n for even v and antisymmetric for odd v, so sums and
    // differences of mirrored rows halve the products; integer sums stay exact.
    V sum[4], difference[4];
    for (int n = 0; n < 4; ++n) {
      sum[n] = hn::Add(rows[n], rows[7 - n]);
      difference[n] = hn::Sub(rows[n], rows[7 - n]);
    }
    const V s03 = hn::Add(sum[0], sum[3]), s12 = hn::Add(sum[1], sum[2]);
    const V d03 = hn::Sub(sum[0], sum[3]), d12 = hn::Sub(sum[1], sum[2]);
    V column[8];
    column[0] = hn::Mul(hn::Set(d, kDctBasis[0][0]), hn::Add(s03, s12));
    column[4] = hn::Mul(hn::Set(d, kDctBasis[4][0]), hn::Sub(s03, s12));
    column[2] = hn::Add(hn::Mul(hn::Set(d, kDctBasis[2][0]), d03), hn::Mul(hn::Set(d, kDctBasis[2][1]), d12));
    column[6] = hn::Add(hn::Mul(hn::Set(d, kDctBasis[6][0]), d03), hn::Mul(hn::Set(d, kDctBasis[6][1]), d12));
    for (int v = 1; v < 8; v += 2) {
      V acc = hn::Mul(hn::Set(d, kDctBasis[v][0]), difference[0]);
      for (int n = 1; n < 4; ++n) acc = hn::Add(acc, hn::Mul(hn::Set(d, kDctBasis[v][n]), difference[n]));
      column[v] = acc;
    }
    for (int v = 0; v < 8; ++v) {
      hn::StoreU(hn::DemoteTo(d16, hn::ShiftRight<10>(hn::Add(column[v], hn::Set(d, 512)))), d16, t + 8 * v + x0);
    }
  }

#endif

  // The row pass broadcasts pairs of t straight from memory (one load each); without
  // this barrier the compiler would pick them out of registers with extra shuffles.
  asm volatile("" ::: "memory");

  // Quantisation in 16-bit lanes: the rounded magnitude from the high and low
  // halves of |x| · reciprocal, then the sign of x.
  const hn::CappedTag<int16_t, 16> dq;
  const hn::RebindToUnsigned<decltype(dq)> du;
  const size_t quantLanes = hn::Lanes(dq);
  uint64_t nonZero = 0;
  auto quantise = [&](hn::Vec<decltype(dq)> value, size_t at) {
    const auto magnitude = hn::BitCast(du, hn::Abs(value));
    const auto r = hn::LoadU(du, reciprocal + at);
    const auto rounded = hn::Add(hn::MulHigh(magnitude, r), hn::ShiftRight<15>(hn::Mul(magnitude, r)));
    auto q = hn::BitCast(dq, rounded);
    q = hn::IfNegativeThenElse(value, hn::Neg(q), q);
    if (threshold != nullptr) {
      const auto dead = hn::Lt(hn::ShiftLeft<2>(hn::BitCast(dq, magnitude)), hn::LoadU(dq, threshold + at));
      q = hn::IfThenZeroElse(dead, q);
    }
    hn::StoreU(q, dq, out + at);
    uint8_t bits[8] = {};
    hn::StoreMaskBits(dq, hn::Ne(q, hn::Zero(dq)), bits);
    uint64_t laneBits = 0;
    std::memcpy(&laneBits, bits, (quantLanes + 7) / 8);
    nonZero |= laneBits << at;
  };

  // Row pass into whole units, 16 bits each.
  auto rowPass = [&](int v, size_t u0, const hn::Vec<decltype(dPairs)>* basis) {
    // Each pair read as one 32-bit value, broadcast straight from memory.
    const AliasedInt32* pairs = reinterpret_cast<const AliasedInt32*>(&t[8 * v]);
    V unused = hn::Zero(d);
    // The rounding constant rides along as the first accumulator.
    V sum = hn::Set(d, 131072);
    for (int p = 0; p < 4; ++p) {
      sum = hn::ReorderWidenMulAccumulate(d, hn::BitCast(dPairs, hn::Set(d, pairs[p])), basis[p], sum, unused);
    }
    return hn::DemoteTo(d16, hn::ShiftRight<18>(sum));
  };
#if HWY_TARGET == HWY_AVX2
  // Two whole rows make one quantisation vector; they meet in registers.
  {
    hn::Vec<decltype(dPairs)> basis[4];
    for (int p = 0; p < 4; ++p) basis[p] = hn::LoadU(dPairs, &kDctBasisPairs[p][0]);
    for (int v = 0; v < 8; v += 2) {
      const auto upper = rowPass(v, 0, basis);
      const auto lower = rowPass(v + 1, 0, basis);
      quantise(hn::Combine(dq, lower, upper), 8 * static_cast<size_t>(v));
    }
  }
#else
  alignas(64) int16_t x[64];
  for (size_t u0 = 0; u0 < 8; u0 += lanes) {
    // basis[p] holds, for each u, the pair kDctBasis[u][2p], kDctBasis[u][2p + 1].
    hn::Vec<decltype(dPairs)> basis[4];
    for (int p = 0; p < 4; ++p) basis[p] = hn::LoadU(dPairs, &kDctBasisPairs[p][2 * u0]);
    for (int v = 0; v < 8; ++v) hn::StoreU(rowPass(v, u0, basis), d16, x + 8 * v + u0);
  }
  for (size_t at = 0; at < 64; at += quantLanes) quantise(hn::Load(dq, x + at), at);
#endif
  return nonZero;
}

#if HWY_TARGET == HWY_AVX2
// ---- Two blocks at once: one block row in each 128-bit half ----
//
// Both passes run along the register index with the mirrored sums and differences,
// the second on the transposed column-pass results; the in-lane unpacks, pairwise
// multiply-adds and packs of AVX2 keep each block in its own half throughout.

// A factor pair for the pairwise multiply-add: the first in the low 16 bits.
HWY_INLINE __m256i FactorPair(int32_t first, int32_t second) {
  return _mm256_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(first) & 0xFFFFu) | (static_cast<uint32_t>(second) << 16)));
}

// out[v] = (sum over n of kDctBasis[v][n] · (in[n] − kBias) + 2^(kShift-1)) >> kShift,
// in 16-bit lanes. Only row 0 of the basis has a non-zero sum, so the bias is one
// constant added to that row. The sums of four inputs stay within 16 bits (inputs of
// at most 5793 in magnitude, or samples), and every product sum is exact in 32 bits.
template <int kShift, int kBias>
HWY_INLINE void TransformPass(const __m256i* in, __m256i* out) {
  __m256i sum[4], difference[4];
  for (int n = 0; n < 4; ++n) {
    sum[n] = _mm256_add_epi16(in[n], in[7 - n]);
    difference[n] = _mm256_sub_epi16(in[n], in[7 - n]);
  }
  const __m256i evenSum0 = _mm256_add_epi16(sum[0], sum[3]), evenSum1 = _mm256_add_epi16(sum[1], sum[2]);
  const __m256i evenDifference0 = _mm256_sub_epi16(sum[0], sum[3]);
  const __m256i evenDifference1 = _mm256_sub_epi16(sum[1], sum[2]);
  // [0]: lanes 0-3 of each half as pairs, [1]: lanes 4-7.
  const __m256i evenSums[2] = {_mm256_unpacklo_epi16(evenSum0, evenSum1), _mm256_unpackhi_epi16(evenSum0, evenSum1)};
  const __m256i evenDifferences[2] = {_mm256_unpacklo_epi16(evenDifference0, evenDifference1),
                                      _mm256_unpackhi_epi16(evenDifference0, evenDifference1)};
  const __m256i odd01[2] = {_mm256_unpacklo_epi16(difference[0], difference[1]),
                            _mm256_unpackhi_epi16(difference[0], difference[1])};
  const __m256i odd23[2] = {_mm256_unpacklo_epi16(difference[2], difference[3]),
                            _mm256_unpackhi_epi16(difference[2], difference[3])};
  const __m256i rounding = _mm256_set1_epi32(1 << (kShift - 1));
  constexpr int32_t kBasisSum = 8 * kDctBasis[0][0];
  const __m256i dcRounding = _mm256_set1_epi32((1 << (kShift - 1)) - kBias * kBasisSum);
  auto finish = [&](__m256i low, __m256i high, __m256i add) {
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, add), kShift),
                              _mm256_srai_epi32(_mm256_add_epi32(high, add), kShift));
  };
  auto even = [&](const __m256i* pairs, int v) {
    const __m256i factors = FactorPair(kDctBasis[v][0], kDctBasis[v][1]);
    return finish(_mm256_madd_epi16(pairs[0], factors), _mm256_madd_epi16(pairs[1], factors),
                  v == 0 ? dcRounding : rounding);
  };
  out[0] = even(evenSums, 0);
  out[4] = even(evenSums, 4);
  out[2] = even(evenDifferences, 2);
  out[6] = even(evenDifferences, 6);
  for (int v = 1; v < 8; v += 2) {
    const __m256i first = FactorPair(kDctBasis[v][0], kDctBasis[v][1]);
    const __m256i second = FactorPair(kDctBasis[v][2], kDctBasis[v][3]);
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
      half[h] = _mm256_add_epi32(_mm256_madd_epi16(odd01[h], first), _mm256_madd_epi16(odd23[h], second));
    }
    out[v] = finish(half[0], half[1], rounding);
  }
}

// Transposes the 8x8 block of 16-bit values in each 128-bit half.
HWY_INLINE void TransposeHalves(const __m256i* x, __m256i* y) {
  __m256i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi16(x[2 * i], x[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi16(x[2 * i], x[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    b[4 * i + 0] = _mm256_unpacklo_epi32(a[4 * i], a[4 * i + 2]);      // columns 0, 1
    b[4 * i + 1] = _mm256_unpackhi_epi32(a[4 * i], a[4 * i + 2]);      // columns 2, 3
    b[4 * i + 2] = _mm256_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);  // columns 4, 5
    b[4 * i + 3] = _mm256_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);  // columns 6, 7
  }
  for (int i = 0; i < 4; ++i) {
    y[2 * i] = _mm256_unpacklo_epi64(b[i], b[4 + i]);
    y[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[4 + i]);
  }
}

// Byte shuffles that gather the zig-zag order: chunk j of it (positions 16j to
// 16j + 15) takes from chunk i of the natural order (coefficients 16i to 16i + 15)
// the bytes control[j][i] names, 0x80 elsewhere; both 128-bit halves alike.
struct ZigZagShuffles {
  uint8_t control[4][4][32];
};

constexpr ZigZagShuffles MakeZigZagShuffles() {
  ZigZagShuffles s{};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      for (int b = 0; b < 32; ++b) {
        const int natural = jpeg::kZigZag[16 * j + b % 16];
        s.control[j][i][b] = natural / 16 == i ? static_cast<uint8_t>(natural % 16) : uint8_t{0x80};
      }
    }
  }
  return s;
}

alignas(32) constexpr ZigZagShuffles kZigZagShuffles = MakeZigZagShuffles();

// Whether chunk j of the zig-zag order takes anything from natural chunk i.
constexpr bool ChunkFeeds(int j, int i) {
  for (int b = 0; b < 16; ++b) {
    if (jpeg::kZigZag[16 * j + b] / 16 == i) return true;
  }
  return false;
}

template <int kChunk, int kFrom = 0>
HWY_INLINE __m256i ZigZagChunk(const __m256i* natural) {
  if constexpr (kFrom == 4) {
    return _mm256_setzero_si256();
  } else {
    const __m256i rest = ZigZagChunk<kChunk, kFrom + 1>(natural);
    if constexpr (!ChunkFeeds(kChunk, kFrom)) return rest;
    const __m256i control = _mm256_load_si256(reinterpret_cast<const __m256i*>(kZigZagShuffles.control[kChunk][kFrom]));
    return _mm256_or_si256(rest, _mm256_shuffle_epi8(natural[kFrom], control));
  }
}

void ForwardDctPairSimd(const BlockPair& pair, const uint16_t* reciprocal, uint64_t zigZagMask[2]) {
  __m256i x[8], t[8];
  const uint8_t* first = pair.src[0];
  const uint8_t* second = pair.src[1];
  const ptrdiff_t firstPitch = pair.pitch[0], secondPitch = pair.pitch[1];
  for (int n = 0; n < 8; ++n, first += firstPitch, second += secondPitch) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
    const __m128i both =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(second)));
    x[n] = _mm256_cvtepu8_epi16(both);
  }
  TransformPass<10, 128>(x, t);  // the samples' level shift folded into the DC row
  TransposeHalves(t, x);
  TransformPass<18, 0>(x, t);
  TransposeHalves(t, x);  // x[v]: frequency row v of each block

  // Quantisation as in QuantiseCoefficient: the rounded magnitude from the high and
  // low halves of |x| · reciprocal, the dead zone, then the sign of x.
  const bool deadZone = pair.threshold[0] != nullptr || pair.threshold[1] != nullptr;
  static const int16_t kNoThreshold[64] = {};
  const int16_t* threshold0 = pair.threshold[0] != nullptr ? pair.threshold[0] : kNoThreshold;
  const int16_t* threshold1 = pair.threshold[1] != nullptr ? pair.threshold[1] : kNoThreshold;
  for (int v = 0; v < 8; ++v) {
    const __m256i r = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocal + 8 * v)));
    const __m256i magnitude = _mm256_abs_epi16(x[v]);
    __m256i q = _mm256_add_epi16(_mm256_mulhi_epu16(magnitude, r), _mm256_srli_epi16(_mm256_mullo_epi16(magnitude, r), 15));
    if (deadZone) {
      const __m256i limit = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(threshold0 + 8 * v))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(threshold1 + 8 * v)), 1);
      q = _mm256_andnot_si256(_mm256_cmpgt_epi16(limit, _mm256_slli_epi16(magnitude, 2)), q);
    }
    x[v] = _mm256_sign_epi16(q, x[v]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pair.out[0] + 8 * v), _mm256_castsi256_si128(x[v]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pair.out[1] + 8 * v), _mm256_extracti128_si256(x[v], 1));
  }

  // The non-zero mask in zig-zag order: the coefficients narrowed to bytes (saturated,
  // so non-zero stays non-zero), each 128-bit half then holding its block's natural
  // order in four 16-byte chunks, which the shuffles take to zig-zag order.
  const __m256i natural[4] = {_mm256_packs_epi16(x[0], x[1]), _mm256_packs_epi16(x[2], x[3]),
                              _mm256_packs_epi16(x[4], x[5]), _mm256_packs_epi16(x[6], x[7])};
  const __m256i zigZag[4] = {ZigZagChunk<0>(natural), ZigZagChunk<1>(natural), ZigZagChunk<2>(natural),
                             ZigZagChunk<3>(natural)};
  // Each block's four chunks brought together, two to a register, for the byte masks.
  const __m256i zero = _mm256_setzero_si256();
  auto nonZeroOf = [&](__m256i low, __m256i high) {
    const uint64_t zeroLow = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)));
    const uint64_t zeroHigh = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)));
    return ~(zeroLow | (zeroHigh << 32));
  };
  zigZagMask[0] = nonZeroOf(_mm256_permute2x128_si256(zigZag[0], zigZag[1], 0x20),
                            _mm256_permute2x128_si256(zigZag[2], zigZag[3], 0x20));
  zigZagMask[1] = nonZeroOf(_mm256_permute2x128_si256(zigZag[0], zigZag[1], 0x31),
                            _mm256_permute2x128_si256(zigZag[2], zigZag[3], 0x31));
}
#else
// One block after the other, the mask brought to zig-zag order by table.
void ForwardDctPairSimd(const BlockPair& pair, const uint16_t* reciprocal, uint64_t zigZagMask[2]) {
  for (int i = 0; i < 2; ++i) {
    const uint64_t natural = ForwardDctSimd(pair.src[i], pair.pitch[i], reciprocal, pair.threshold[i], pair.out[i]);
    zigZagMask[i] = NaturalToZigZagMask(natural);
  }
}
#endif
#endif

}  // namespace HWY_NAMESPACE
}  // namespace ovlenc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovlenc {

// The library links nothing but libc, so it picks the instruction set itself
// instead of through Highway's run-time library; the features are those Highway
// compiles each set with.
bool CpuRunsSse4() {
#if HWY_ARCH_X86
  return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("ssse3") &&
         __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
#else
  return false;
#endif
}

bool CpuRunsAvx2() {
#if HWY_ARCH_X86
  return CpuRunsSse4() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

int FastForwardDcts(ForwardDctFn* functions, ForwardDctPairFn* pairs, const char** names, int capacity) {
  int count = 0;
#if (HWY_TARGETS & HWY_SSE4) && HWY_ARCH_X86
  if (count < capacity && CpuRunsSse4()) {
    functions[count] = N_SSE4::ForwardDctSimd;
    pairs[count] = N_SSE4::ForwardDctPairSimd;
    names[count++] = "sse4";
  }
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_ARCH_X86
  if (count < capacity && CpuRunsAvx2()) {
    functions[count] = N_AVX2::ForwardDctSimd;
    pairs[count] = N_AVX2::ForwardDctPairSimd;
    names[count++] = "avx2";
  }
#endif
  (void)functions;
  (void)pairs;
  (void)names;
  (void)capacity;
  return count;
}

}  // namespace ovlenc
#endif

// The repacking rows with SIMD, compiled once per instruction set: a vector of packed
// words is split into its four byte streams at once, and the ends of the rows that
// do not fill a vector go through the reference forms.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "media/planar_repack_highway.cpp"
// Only the sets the program dispatches to; the rest use the reference forms. No
// AVX-512: on processors that lower their clock for 512-bit vectors the encoder
// library that reads these planes next ran slower, more than the wider rows gained.
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "media/planar_repack_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void UyvyToLumaRowSimd(const uint8_t* words, uint8_t* luma, size_t pairs) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  size_t k = 0;
  for (; k + lanes <= pairs; k += lanes) {
    hn::Vec<decltype(d)> cb, y0, cr, y1;
    hn::LoadInterleaved4(d, words + 4 * k, cb, y0, cr, y1);
    hn::StoreInterleaved2(y0, y1, d, luma + 2 * k);
  }
  UyvyToLumaRowReference(words + 4 * k, luma + 2 * k, pairs - k);
}

void UyvyToChromaRowSimd(const uint8_t* words, uint8_t* cb, uint8_t* cr, size_t pairs) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  size_t k = 0;
  for (; k + lanes <= pairs; k += lanes) {
    hn::Vec<decltype(d)> b, y0, r, y1;
    hn::LoadInterleaved4(d, words + 4 * k, b, y0, r, y1);
    hn::StoreU(b, d, cb + k);
    hn::StoreU(r, d, cr + k);
  }
  UyvyToChromaRowReference(words + 4 * k, cb + k, cr + k, pairs - k);
}

void UyvyToChromaMeanRowSimd(const uint8_t* upper, const uint8_t* lower, uint8_t* cb, uint8_t* cr, size_t pairs) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  size_t k = 0;
  for (; k + lanes <= pairs; k += lanes) {
    hn::Vec<decltype(d)> b0, y0, r0, z0, b1, y1, r1, z1;
    hn::LoadInterleaved4(d, upper + 4 * k, b0, y0, r0, z0);
    hn::LoadInterleaved4(d, lower + 4 * k, b1, y1, r1, z1);
    // (a + b + 1) >> 1 without overflow, as the reference rounds.
    hn::StoreU(hn::AverageRound(b0, b1), d, cb + k);
    hn::StoreU(hn::AverageRound(r0, r1), d, cr + k);
  }
  UyvyToChromaMeanRowReference(upper + 4 * k, lower + 4 * k, cb + k, cr + k, pairs - k);
}

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vizora {

int FastRepackKernels(RepackKernels* out, int capacity) {
  const int64_t supported = hwy::SupportedTargets();
  int count = 0;
#define VIZORA_REPACK_KERNELS(TARGET, NAMESPACE, NAME)                                                   \
  if (count < capacity && (supported & TARGET) != 0) {                                                   \
    out[count++] = RepackKernels{NAME, NAMESPACE::UyvyToLumaRowSimd, NAMESPACE::UyvyToChromaRowSimd,      \
                                 NAMESPACE::UyvyToChromaMeanRowSimd};                                     \
  }
#if (HWY_TARGETS & HWY_SSE4) && HWY_ARCH_X86
  VIZORA_REPACK_KERNELS(HWY_SSE4, N_SSE4, "sse4")
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_ARCH_X86
  VIZORA_REPACK_KERNELS(HWY_AVX2, N_AVX2, "avx2")
#endif
#undef VIZORA_REPACK_KERNELS
  (void)supported;
  (void)out;
  (void)capacity;
  return count;
}

}  // namespace vizora
#endif

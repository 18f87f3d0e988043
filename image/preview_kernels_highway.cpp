// The table of fast preview kernels: one set per instruction set compiled in and run
// by this processor. The kernels themselves are in the fast files beside their
// reference forms; this file's Highway passes only declare them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/preview_kernels_highway.cpp"
#include "image/preview_kernels_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "image/preview_kernels.h"
#include "image/preview_kernels_simd.h"

#if HWY_ONCE
namespace vizora {

int FastPreviewKernels(PreviewKernels* out, int capacity) {
  const int64_t supported = hwy::SupportedTargets();
  int count = 0;
#define VIZORA_PREVIEW_KERNELS(TARGET, NAMESPACE, NAME)                                                          \
  if (count < capacity && (supported & TARGET) != 0) {                                                           \
    out[count++] = PreviewKernels{NAME,                                                                          \
                                  NAMESPACE::ScalePackedToRgb565Simd,                                            \
                                  NAMESPACE::ScalePackedToGray565Simd,                                           \
                                  NAMESPACE::DecimatePackedToRgb565Simd,                                         \
                                  NAMESPACE::PackedToPlanar420Simd,                                              \
                                  NAMESPACE::ResizePlanarToRgb565Simd,                                           \
                                  NAMESPACE::ResizePackedToRgb565Simd};                                          \
  }
#if (HWY_TARGETS & HWY_SSE4) && HWY_ARCH_X86
  VIZORA_PREVIEW_KERNELS(HWY_SSE4, N_SSE4, "sse4")
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_ARCH_X86
  VIZORA_PREVIEW_KERNELS(HWY_AVX2, N_AVX2, "avx2")
#endif
#if (HWY_TARGETS & HWY_AVX3) && HWY_ARCH_X86
  VIZORA_PREVIEW_KERNELS(HWY_AVX3, N_AVX3, "avx3")
#endif
#undef VIZORA_PREVIEW_KERNELS
  (void)supported;
  (void)out;
  (void)capacity;
  return count;
}

}  // namespace vizora
#endif

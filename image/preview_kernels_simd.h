// The fast preview kernels of one instruction set, declared in that set's namespace
// (vizora::N_SSE4, N_AVX2, N_AVX3) for the table in preview_kernels_highway.cpp. Each
// is defined in the fast file beside its reference form.
//
// Included once per instruction set from a Highway pass, hence the guard that flips
// with HWY_TARGET_TOGGLE instead of #pragma once.
#if defined(VIZORA_IMAGE_PREVIEW_KERNELS_SIMD_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VIZORA_IMAGE_PREVIEW_KERNELS_SIMD_H_
#undef VIZORA_IMAGE_PREVIEW_KERNELS_SIMD_H_
#else
#define VIZORA_IMAGE_PREVIEW_KERNELS_SIMD_H_
#endif

#include <hwy/highway.h>

#include <type_traits>

#include "image/preview_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {

// Declared through the table's own function types, so a definition whose arguments
// drift from its table entry fails to link instead of filling the table.
std::remove_pointer_t<ScalePackedFn> ScalePackedToRgb565Simd;        // packed_scaling_highway.cpp
std::remove_pointer_t<ScalePackedFn> ScalePackedToGray565Simd;       // packed_scaling_highway.cpp
std::remove_pointer_t<DecimatePackedFn> DecimatePackedToRgb565Simd;  // packed_decimation_highway.cpp
std::remove_pointer_t<PackedToPlanarFn> PackedToPlanar420Simd;       // packed_to_planar_highway.cpp
std::remove_pointer_t<ResizePlanarFn> ResizePlanarToRgb565Simd;      // planar_resize_highway.cpp
std::remove_pointer_t<ResizePackedFn> ResizePackedToRgb565Simd;      // packed_resize_highway.cpp

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();

#endif  // VIZORA_IMAGE_PREVIEW_KERNELS_SIMD_H_

// The fast preview kernels of one instruction set, declared in that set's namespace
// (vizora::N_SSE4, N_AVX2, N_AVX3) for the table in preview_kernels_highway.cpp. Each
// takes the arguments of its reference form and is defined in the fast file beside it.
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

#include <cstdint>

#include "image/planar_420.h"

HWY_BEFORE_NAMESPACE();
namespace vizora {
namespace HWY_NAMESPACE {

// packed_scaling_highway.cpp
void ScalePackedToRgb565Simd(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                             const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                             uint32_t step);
void ScalePackedToGray565Simd(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                              const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                              uint32_t step);

// packed_decimation_highway.cpp
void DecimatePackedToRgb565Simd(const uint8_t* frame, int32_t frameStride, uint16_t* target, int32_t targetStride,
                                int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                                int32_t factor, int32_t turn);

// packed_to_planar_highway.cpp
void PackedToPlanar420Simd(const uint8_t* frame, int32_t frameStride, const Planes420& planes, int32_t width,
                           int32_t height, int32_t turn);

// planar_resize_highway.cpp
void ResizePlanarToRgb565Simd(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                              int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                              int32_t vstep);

// packed_resize_highway.cpp
bool ResizePackedToRgb565Simd(const uint8_t* frame, int32_t frameStride, int32_t width, int32_t height,
                              uint16_t* target, int32_t targetStride, int32_t dw, int32_t dh, int32_t turn,
                              int32_t hstep, int32_t vstep);

}  // namespace HWY_NAMESPACE
}  // namespace vizora
HWY_AFTER_NAMESPACE();

#endif  // VIZORA_IMAGE_PREVIEW_KERNELS_SIMD_H_

#pragma once
// The set of preview kernels the program runs, chosen once: the fastest SIMD set this
// processor supports, or the plain reference forms when VIZORA_FORCE_REFERENCE is set
// to a non-zero value (for telling a SIMD fault from a pipeline fault on a user's
// machine).

#include <cstdint>

#include "image/planar_420.h"

namespace vizora {

using ScalePackedFn = void (*)(uint16_t* target, int32_t targetStride, int32_t pixelsPerRow, int32_t rows,
                               const uint8_t* frame, int32_t startPixel, int32_t pixelStep, int32_t rowStep,
                               uint32_t step);
using DecimatePackedFn = void (*)(const uint8_t* frame, int32_t frameStride, uint16_t* target,
                                  int32_t targetStride, int32_t targetWidth, int32_t targetHeight,
                                  int32_t width, int32_t height, int32_t factor, int32_t turn);
using PackedToPlanarFn = void (*)(const uint8_t* frame, int32_t frameStride, const Planes420& planes,
                                  int32_t width, int32_t height, int32_t turn);
using ResizePlanarFn = void (*)(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                                int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                                int32_t vstep);
// The planar path's resize read straight from the packed frame (W x H, stride in
// bytes), giving the pixels the resize would give from the unturned working copy of
// that frame; the copy is never written. Returns false, having drawn nothing, where it
// cannot serve the job; the caller then makes the working copy and resizes it.
using ResizePackedFn = bool (*)(const uint8_t* frame, int32_t frameStride, int32_t width, int32_t height,
                                uint16_t* target, int32_t targetStride, int32_t dw, int32_t dh, int32_t turn,
                                int32_t hstep, int32_t vstep);

struct PreviewKernels {
  const char* name;  // "reference" or the instruction set
  ScalePackedFn scaleRgb;
  ScalePackedFn scaleGray;
  DecimatePackedFn decimate;
  PackedToPlanarFn toPlanar;
  ResizePlanarFn resize;
  ResizePackedFn resizePacked;  // none in the reference set
};

// Chosen on first use and kept for the life of the program.
const PreviewKernels& ActivePreviewKernels();

// Every set this processor can run, the reference first and the fastest last; for
// tests and benchmarks that compare them. Returns how many were written.
int AvailablePreviewKernels(PreviewKernels* out, int capacity);

// The SIMD sets compiled in and supported here, slowest first (preview_kernels_highway.cpp).
int FastPreviewKernels(PreviewKernels* out, int capacity);

}  // namespace vizora

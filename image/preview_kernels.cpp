/*
 * Supplies the preview conversion with one table of kernel functions. The plain set is built in
 * here, the SIMD sets are gathered through FastPreviewKernels, and one choice among them is cached
 * for all later frames.
 */
#include "image/preview_kernels.h"

#include "image/packed_decimation.h"
#include "image/packed_scaling.h"
#include "image/packed_to_planar.h"
#include "image/planar_resize.h"
#include "platform/kernel_selection.h"

namespace vizora {

namespace {

// The null last entry is resizePacked: with this set the planar path has to go through toPlanar
// and resize.
constexpr PreviewKernels kReferenceKernels{"reference",
                                           ScalePackedToRgb565Reference,
                                           ScalePackedToGray565Reference,
                                           DecimatePackedToRgb565Reference,
                                           PackedToPlanar420Reference,
                                           ResizePlanarToRgb565Reference,
                                           nullptr};

}  // namespace

int AvailablePreviewKernels(PreviewKernels* out, int capacity) {
  return ListKernelSets(kReferenceKernels, FastPreviewKernels, out, capacity);
}

const PreviewKernels& ActivePreviewKernels() {
  // A function-local static: the first frame callback chooses, thread-safely.
  static const PreviewKernels chosen =
      ChooseKernelSet<PreviewKernels, 8>(AvailablePreviewKernels, "VIZORA_FORCE_REFERENCE");
  return chosen;
}

}  // namespace vizora

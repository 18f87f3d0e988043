#include "image/preview_kernels.h"

#include <cstdlib>

#include "image/packed_decimation.h"
#include "image/packed_scaling.h"
#include "image/packed_to_planar.h"
#include "image/planar_resize.h"

namespace vizora {

namespace {

bool ReferenceForced() {
  const char* value = std::getenv("VIZORA_FORCE_REFERENCE");
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

constexpr PreviewKernels kReferenceKernels{"reference",
                                           ScalePackedToRgb565Reference,
                                           ScalePackedToGray565Reference,
                                           DecimatePackedToRgb565Reference,
                                           PackedToPlanar420Reference,
                                           ResizePlanarToRgb565Reference,
                                           nullptr};

PreviewKernels SelectPreviewKernels() {
  PreviewKernels all[8];
  const int count = AvailablePreviewKernels(all, 8);
  return ReferenceForced() ? all[0] : all[count - 1];
}

}  // namespace

int AvailablePreviewKernels(PreviewKernels* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = kReferenceKernels;
  return 1 + FastPreviewKernels(out + 1, capacity - 1);
}

const PreviewKernels& ActivePreviewKernels() {
  // A function-local static: the first frame callback chooses, thread-safely.
  static const PreviewKernels chosen = SelectPreviewKernels();
  return chosen;
}

}  // namespace vizora

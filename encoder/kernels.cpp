#include "encoder/kernels.h"

#include "encoder/colour_highway.h"
#include "encoder/dct_highway.h"
#include "platform/kernel_selection.h"

namespace ovlenc {

namespace {

// The transform and the colour conversion of each instruction set, slowest first.
int FastKernels(Kernels* out, int capacity) {
  int count = 0;
  ForwardDctFn dcts[4];
  ForwardDctPairFn pairs[4];
  RgbRowsFn colours[4];
  const char* dctNames[4];
  const char* colourNames[4];
  const int fast = FastForwardDcts(dcts, pairs, dctNames, 4);
  // Both lists come from the same instruction sets in the same order.
  if (FastRgbToYuv420(colours, colourNames, 4) != fast) return count;
  for (int i = 0; i < fast && count < capacity; ++i) out[count++] = Kernels{dcts[i], pairs[i], EncodeMcuFast, colours[i], dctNames[i]};
  return count;
}

}  // namespace

int AvailableKernels(Kernels* out, int capacity) {
  return vizora::ListKernelSets(Kernels{ForwardDctReference, ForwardDctPairReference, EncodeMcuReference, RgbToYuv420Rows, "reference"}, FastKernels, out,
                                capacity);
}

Kernels SelectKernels() { return vizora::ChooseKernelSet<Kernels, 4>(AvailableKernels, "OVLENC_FORCE_REFERENCE"); }

}  // namespace ovlenc

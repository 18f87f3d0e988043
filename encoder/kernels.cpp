#include "encoder/kernels.h"

#include <cstdlib>

#include "encoder/colour_highway.h"
#include "encoder/dct_highway.h"

namespace ovlenc {

namespace {
bool ReferenceForced() {
  const char* value = std::getenv("OVLENC_FORCE_REFERENCE");
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}
}  // namespace

int AvailableKernels(Kernels* out, int capacity) {
  int count = 0;
  if (count < capacity) out[count++] = Kernels{ForwardDctReference, RgbToYuv420Rows, "reference"};
  ForwardDctFn dcts[4];
  RgbRowsFn colours[4];
  const char* dctNames[4];
  const char* colourNames[4];
  const int fast = FastForwardDcts(dcts, dctNames, 4);
  // Both lists come from the same instruction sets in the same order.
  if (FastRgbToYuv420(colours, colourNames, 4) != fast) return count;
  for (int i = 0; i < fast && count < capacity; ++i) out[count++] = Kernels{dcts[i], colours[i], dctNames[i]};
  return count;
}

Kernels SelectKernels() {
  Kernels all[4];
  const int count = AvailableKernels(all, 4);
  return ReferenceForced() ? all[0] : all[count - 1];
}

}  // namespace ovlenc

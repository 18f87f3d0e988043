#include "encoder/kernels.h"

#include "encoder/dct_highway.h"

#include <cstdlib>

namespace ovlenc {

namespace {
bool ReferenceForced() {
  const char* value = std::getenv("OVLENC_FORCE_REFERENCE");
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}
}  // namespace

int AvailableKernels(Kernels* out, int capacity) {
  int count = 0;
  if (count < capacity) out[count++] = Kernels{ForwardDctReference, "reference"};
  ForwardDctFn functions[4];
  const char* names[4];
  const int fast = FastForwardDcts(functions, names, 4);
  for (int i = 0; i < fast && count < capacity; ++i) out[count++] = Kernels{functions[i], names[i]};
  return count;
}

Kernels SelectKernels() {
  Kernels all[4];
  const int count = AvailableKernels(all, 4);
  return ReferenceForced() ? all[0] : all[count - 1];
}

}  // namespace ovlenc

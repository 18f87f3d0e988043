#include "media/builtin_kernels.h"

#include <cstdlib>

namespace vizora {

namespace {

bool ReferenceForced() {
  const char* value = std::getenv("VIZORA_FORCE_REFERENCE");
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

BuiltinKernels SelectBuiltinKernels() {
  BuiltinKernels all[8];
  const int count = AvailableBuiltinKernels(all, 8);
  return ReferenceForced() ? all[0] : all[count - 1];
}

}  // namespace

int AvailableBuiltinKernels(BuiltinKernels* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = BuiltinKernels{"reference", FormUyvyMcuReference, DctQuantPairReference, EncodeBlockReference,
                          EncodeMcuReference};
  return 1 + FastBuiltinKernels(out + 1, capacity - 1);
}

const BuiltinKernels& ActiveBuiltinKernels() {
  static const BuiltinKernels chosen = SelectBuiltinKernels();
  return chosen;
}

}  // namespace vizora

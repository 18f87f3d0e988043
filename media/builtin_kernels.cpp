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

void FormDctUyvyMcuReference(const uint8_t* topLeft, size_t pitch, uint32_t sampling, const uint16_t* lumaMultipliers,
                             const uint16_t* chromaMultipliers, int16_t (*coefficients)[64]) {
  int16_t blocks[6][64];
  FormUyvyMcuReference(topLeft, pitch, sampling, blocks);
  const int lumaBlocks = sampling == 1 ? 4 : sampling == 2 ? 2 : 1;
  for (int b = 0; b < lumaBlocks; b += 2) {
    const int second = b + 1 < lumaBlocks ? b + 1 : b;
    DctQuantPairReference(blocks[b], blocks[second], lumaMultipliers, coefficients[b], coefficients[second]);
  }
  if (sampling != 4) {
    DctQuantPairReference(blocks[lumaBlocks], blocks[lumaBlocks + 1], chromaMultipliers, coefficients[lumaBlocks],
                          coefficients[lumaBlocks + 1]);
  }
}

int AvailableBuiltinKernels(BuiltinKernels* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = BuiltinKernels{"reference",          FormUyvyMcuReference, DctQuantPairReference,
                          FormDctUyvyMcuReference, EncodeBlockReference, EncodeMcuReference};
  return 1 + FastBuiltinKernels(out + 1, capacity - 1);
}

const BuiltinKernels& ActiveBuiltinKernels() {
  static const BuiltinKernels chosen = SelectBuiltinKernels();
  return chosen;
}

}  // namespace vizora

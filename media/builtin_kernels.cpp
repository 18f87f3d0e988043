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

void FormDctUyvyMcusReference(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int mcus,
                              const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                              int16_t (*coefficients)[64]) {
  const int lumaBlocks = sampling == kSampling420 ? 4 : sampling == kSampling422 ? 2 : 1;
  const int blocksPerMcu = sampling == kSamplingGrey ? 1 : lumaBlocks + 2;
  const size_t mcuBytes = sampling == kSamplingGrey ? 16 : 32;
  for (int m = 0; m < mcus; ++m) {
    int16_t blocks[6][64];
    FormUyvyMcuReference(topLeft + m * mcuBytes, pitch, sampling, blocks);
    int16_t (*out)[64] = coefficients + m * blocksPerMcu;
    for (int b = 0; b < lumaBlocks; b += 2) {
      const int second = b + 1 < lumaBlocks ? b + 1 : b;
      DctQuantPairReference(blocks[b], blocks[second], lumaMultipliers, out[b], out[second]);
    }
    if (sampling != kSamplingGrey) {
      DctQuantPairReference(blocks[lumaBlocks], blocks[lumaBlocks + 1], chromaMultipliers, out[lumaBlocks],
                            out[lumaBlocks + 1]);
    }
  }
}

int AvailableBuiltinKernels(BuiltinKernels* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = BuiltinKernels{"reference",          FormUyvyMcuReference, DctQuantPairReference,
                          FormDctUyvyMcusReference, EncodeBlockReference, EncodeMcuReference};
  return 1 + FastBuiltinKernels(out + 1, capacity - 1);
}

const BuiltinKernels& ActiveBuiltinKernels() {
  static const BuiltinKernels chosen = SelectBuiltinKernels();
  return chosen;
}

}  // namespace vizora

/*
 * Runs the plain block former and the paired DCT over side-by-side MCUs, and bundles the reference
 * functions into one kernel set. That set and the SIMD lister go to the shared selection code,
 * whose choice then serves every later call.
 */
#include "media/builtin_kernels.h"

#include "platform/kernel_selection.h"

namespace vizora {

void FormDctUyvyMcusReference(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int mcus,
                              const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                              int16_t (*coefficients)[64]) {
  const int lumaBlocks = sampling == kSampling420 ? 4 : sampling == kSampling422 ? 2 : 1;
  const int blocksPerMcu = sampling == kSamplingGrey ? 1 : lumaBlocks + 2;
  // At two bytes per pixel, a grey MCU is 8 pixels wide and the others 16.
  const size_t mcuBytes = sampling == kSamplingGrey ? 16 : 32;
  for (int m = 0; m < mcus; ++m) {
    int16_t blocks[6][64];
    FormUyvyMcuReference(topLeft + m * mcuBytes, pitch, sampling, blocks);
    int16_t (*out)[64] = coefficients + m * blocksPerMcu;
    for (int b = 0; b < lumaBlocks; b += 2) {
      // A single luma block is paired with itself, and both results land in the same output block.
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
  const BuiltinKernels reference{"reference",          FormUyvyMcuReference, DctQuantPairReference,
                                 FormDctUyvyMcusReference, EncodeBlockReference, EncodeMcuReference};
  return ListKernelSets(reference, FastBuiltinKernels, out, capacity);
}

const BuiltinKernels& ActiveBuiltinKernels() {
  // Initialised on the first call, once even if several threads arrive together.
  static const BuiltinKernels chosen =
      ChooseKernelSet<BuiltinKernels, 8>(AvailableBuiltinKernels, "VIZORA_FORCE_REFERENCE");
  return chosen;
}

}  // namespace vizora

#pragma once
// The per-block work of the built-in encoder as exchangeable kernels: the plain
// reference forms, and SIMD forms for each instruction set the processor runs,
// chosen once at run time. VIZORA_FORCE_REFERENCE=1 forces the reference forms.
// Every form gives the same coefficients and so the same stream.

#include "media/builtin_blocks.h"
#include "media/builtin_dct.h"
#include "media/builtin_huffman.h"

namespace vizora {

// An unturned Uyvy422 MCU at scale 1, wholly inside the picture, formed and
// transformed: its coefficients, luma blocks then Cb and Cr, as FormUyvyMcuFn's blocks
// through DctQuantPairFn (pairs of luma blocks; Cb with Cr) give them.
using FormDctUyvyMcuFn = void (*)(const uint8_t* topLeft, size_t pitch, uint32_t sampling,
                                  const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                                  int16_t (*coefficients)[64]);
void FormDctUyvyMcuReference(const uint8_t* topLeft, size_t pitch, uint32_t sampling, const uint16_t* lumaMultipliers,
                             const uint16_t* chromaMultipliers, int16_t (*coefficients)[64]);

struct BuiltinKernels {
  const char* name;
  FormUyvyMcuFn formUyvyMcu;
  DctQuantPairFn dctQuantPair;
  FormDctUyvyMcuFn formDctUyvyMcu;
  EncodeBlockFn encodeBlock;
  EncodeMcuFn encodeMcu;
};

// The reference kernels first, then the SIMD ones, slowest first; returns the count.
int AvailableBuiltinKernels(BuiltinKernels* out, int capacity);
// The fastest available, or the reference when forced.
const BuiltinKernels& ActiveBuiltinKernels();

// The SIMD kernels of the instruction sets this processor runs (builtin_kernels_highway.cpp).
int FastBuiltinKernels(BuiltinKernels* out, int capacity);

}  // namespace vizora

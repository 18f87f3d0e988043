#pragma once
// The per-block work of the built-in encoder as exchangeable kernels: the plain
// reference forms, and SIMD forms for each instruction set the processor runs,
// chosen once at run time. VIZORA_FORCE_REFERENCE=1 forces the reference forms.
// Every form gives the same coefficients and so the same stream.

#include "media/builtin_blocks.h"
#include "media/builtin_dct.h"
#include "media/builtin_huffman.h"

namespace vizora {

// `mcus` (1 or 2) side-by-side MCUs of an unturned Uyvy422 frame at scale 1, wholly
// inside the picture, formed and transformed: each MCU's coefficients, luma blocks then
// Cb and Cr, as FormUyvyMcuFn's blocks through DctQuantPairFn (pairs of luma blocks;
// Cb with Cr) give them; the second MCU's follow the first's.
using FormDctUyvyMcusFn = void (*)(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int mcus,
                                   const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                                   int16_t (*coefficients)[64]);
void FormDctUyvyMcusReference(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int mcus,
                              const uint16_t* lumaMultipliers, const uint16_t* chromaMultipliers,
                              int16_t (*coefficients)[64]);

struct BuiltinKernels {
  const char* name;
  FormUyvyMcuFn formUyvyMcu;
  DctQuantPairFn dctQuantPair;
  FormDctUyvyMcusFn formDctUyvyMcus;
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

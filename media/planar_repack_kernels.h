#pragma once
// The rows of RepackFrame's unturned pictures as exchangeable kernels: packed 4:2:2
// words (Cb, Y0, Cr, Y1) split into the Y, Cb and Cr planes an encoder library reads.
// The plain reference forms, and SIMD forms for each instruction set the processor
// runs, chosen once at run time; VIZORA_FORCE_REFERENCE=1 forces the reference forms.
// Every form writes the same bytes.

#include <cstddef>
#include <cstdint>

namespace vizora {

// `pairs` words of one row: their 2 x pairs luma samples.
using UyvyToLumaRowFn = void (*)(const uint8_t* words, uint8_t* luma, size_t pairs);
// `pairs` words of one row: one Cb and one Cr sample each (4:2:2).
using UyvyToChromaRowFn = void (*)(const uint8_t* words, uint8_t* cb, uint8_t* cr, size_t pairs);
// The words of two rows: each chroma sample the rounded mean of the two rows' (4:2:0).
using UyvyToChromaMeanRowFn = void (*)(const uint8_t* upper, const uint8_t* lower, uint8_t* cb, uint8_t* cr,
                                       size_t pairs);

void UyvyToLumaRowReference(const uint8_t* words, uint8_t* luma, size_t pairs);
void UyvyToChromaRowReference(const uint8_t* words, uint8_t* cb, uint8_t* cr, size_t pairs);
void UyvyToChromaMeanRowReference(const uint8_t* upper, const uint8_t* lower, uint8_t* cb, uint8_t* cr,
                                  size_t pairs);

struct RepackKernels {
  const char* name;  // "reference" or the instruction set
  UyvyToLumaRowFn lumaRow;
  UyvyToChromaRowFn chromaRow;
  UyvyToChromaMeanRowFn chromaMeanRow;
};

// Every set this processor can run, the reference first and the fastest last; for
// tests and benchmarks that compare them. Returns how many were written.
int AvailableRepackKernels(RepackKernels* out, int capacity);
// The fastest available, or the reference when forced; chosen on first use.
const RepackKernels& ActiveRepackKernels();

// The SIMD sets compiled in and supported here, slowest first (planar_repack_highway.cpp).
int FastRepackKernels(RepackKernels* out, int capacity);

}  // namespace vizora

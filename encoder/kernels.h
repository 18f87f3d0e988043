// Choice of the block kernels at object creation: the fastest the processor runs,
// or the reference versions when OVLENC_FORCE_REFERENCE is set to a non-zero value.
#pragma once

#include "encoder/dct.h"
#include "encoder/entropy.h"
#include "encoder/planes.h"

namespace ovlenc {

struct Kernels {
  ForwardDctFn forwardDct;
  ForwardDctPairFn forwardDctPair;
  EncodeMcuFn encodeMcu;
  RgbRowsFn rgbToYuv420;
  const char* name;  // "reference" or the instruction set
};

Kernels SelectKernels();

// Every instruction-set version this processor can run, the reference first; for
// tests that compare them.
int AvailableKernels(Kernels* out, int capacity);

}  // namespace ovlenc

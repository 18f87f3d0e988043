// The SIMD versions of the RGB to YCbCr 4:2:0 conversion this processor can run.
#pragma once

#include "encoder/planes.h"

namespace ovlenc {

// Fills the functions and their names, slowest first; returns how many.
int FastRgbToYuv420(RgbRowsFn* functions, const char** names, int capacity);

// The processor features each instruction set is compiled with.
bool CpuRunsSse4();
bool CpuRunsAvx2();

}  // namespace ovlenc

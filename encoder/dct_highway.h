// The SIMD versions of the block transform this processor can run.
#pragma once

#include "encoder/dct.h"

namespace ovlenc {

// kDctBasisTransposed[m][u] = kDctBasis[u][m], for loading along u.
extern const int32_t kDctBasisTransposed[8][8];

// kDctBasisPairs[p][2u + j] = kDctBasis[u][2p + j]: the basis as 16-bit pairs.
extern const int16_t kDctBasisPairs[4][16];

// Fills the functions and their names, slowest first; returns how many.
int FastForwardDcts(ForwardDctFn* functions, ForwardDctPairFn* pairs, const char** names, int capacity);

}  // namespace ovlenc

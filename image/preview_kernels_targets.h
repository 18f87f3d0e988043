#pragma once
// The instruction sets the fast preview kernels are compiled for: one list for every
// file of them, so that the table in preview_kernels_highway.cpp names only sets each
// kernel file defines. Included before Highway's foreach_target.h, which reads it;
// the sets left out use the reference forms.
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif

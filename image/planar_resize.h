#pragma once
// Nearest-neighbour resize of the planar 4:2:0 working copy (pw x ph) to an RGB565
// picture of dw x dh (the extents before the turn), converted with the studio-range
// matrix and placed from the target origin as the turn code says (preview_pixels.h).
//
// hstep and vstep are signed 16.16: output (x, y) reads luma at
// ((x·hstep + 32768) >> 16, (y·vstep + 32768) >> 16) and the chroma shared by its 2x2
// block at the same rounding of (x/2)·hstep and (y/2)·vstep. An odd dw or dh repeats
// the last even column or row. The steps must keep every read inside the planes, as
// hstep = (pw' - 1)·65536 / (dw' - 1) does (primes: bit 0 cleared); targets or planes
// smaller than 2 in either direction draw nothing.

#include <cstdint>

#include "image/planar_420.h"

namespace vizora {

void ResizePlanarToRgb565(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                          int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                          int32_t vstep);

void ResizePlanarToRgb565Reference(const Planes420& planes, int32_t pw, int32_t ph, uint16_t* target,
                                   int32_t targetStride, int32_t dw, int32_t dh, int32_t turn, int32_t hstep,
                                   int32_t vstep);

}  // namespace vizora

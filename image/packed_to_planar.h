#pragma once
// Packed 4:2:2 (bytes Cb, Y0, Cr, Y1) to the planar 4:2:0 working copy, optionally
// turned. Works in whole 8x8 blocks: columns and rows past the largest multiples of 8
// in W and H are not converted and the planes keep what they held there. Luma is
// copied; each chroma value is the mean of the pair's two rows, halves rounded up,
// with no horizontal filtering.
//
// With a quarter turn (codes 1 and 2) the planes receive a picture H8 wide and W8
// high (W8, H8: W and H with their three low bits cleared); their strides must allow
// for that.

#include <cstdint>

#include "image/planar_420.h"

namespace vizora {

void PackedToPlanar420(const uint8_t* frame, int32_t frameStride, const Planes420& planes, int32_t width,
                       int32_t height, int32_t turn);

void PackedToPlanar420Reference(const uint8_t* frame, int32_t frameStride, const Planes420& planes,
                                int32_t width, int32_t height, int32_t turn);

}  // namespace vizora

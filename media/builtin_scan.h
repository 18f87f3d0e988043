#pragma once
// The entropy-coded part of a picture: MCU after MCU in the coded picture's raster
// order, blocks formed, transformed and Huffman coded by the given kernels.

#include <cstddef>
#include <cstdint>

#include "media/builtin_blocks.h"
#include "media/builtin_encoder.h"
#include "media/builtin_kernels.h"

namespace vizora {

// Most bytes one block can add: DC code and bits (11 + 11), 63 AC codes with their
// bits (16 + 10 each), every byte then stuffed.
inline constexpr size_t kBuiltinWorstBlockBytes = 2 * ((22 + 63 * 26 + 7) / 8);
// What the bit writer holds over between blocks (under 8 bits), stuffed.
inline constexpr size_t kBuiltinWorstPendingBytes = 2;

// Codes the scan into [output, output + room), the last byte padded with 0 bits.
// Returns the bytes written, or -1 (nothing past output + room written) when it does
// not fit.
int64_t CodeBuiltinScan(const BuiltinKernels& kernels, const BuiltinJpegEncoder& encoder,
                        const BuiltinSource& source, uint8_t* output, size_t room);

}  // namespace vizora

namespace vizora {

// EncodeBuiltin with the given kernels (the tests compare the reference and SIMD forms).
uint32_t EncodeBuiltinWith(const BuiltinKernels& kernels, BuiltinJpegEncoder& encoder, uint8_t* output,
                           size_t capacity, const CaptureFrame& frame, bool writeHeader);

}  // namespace vizora

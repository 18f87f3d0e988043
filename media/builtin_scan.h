#pragma once
// The entropy-coded part of a picture: MCU after MCU in the coded picture's raster
// order, blocks formed, transformed and Huffman coded by the given kernels.

#include <cstddef>
#include <cstdint>

#include "encoder/jpeg_bit_writer.h"
#include "media/builtin_blocks.h"
#include "media/builtin_encoder.h"
#include "media/builtin_kernels.h"

namespace vizora {

// What the bit writer holds over between blocks (under 8 bits), stuffed.
inline constexpr size_t kBuiltinWorstPendingBytes = 2;

// Codes the scan's MCUs into `writer`, leaving fewer than 8 bits pending; stops early
// once the writer is full.
void CodeBuiltinScan(const BuiltinKernels& kernels, const BuiltinJpegEncoder& encoder, const BuiltinSource& source,
                     jpeg::BitWriter& writer);

}  // namespace vizora

namespace vizora {

// EncodeBuiltin with the given kernels (the tests compare the reference and SIMD forms).
uint32_t EncodeBuiltinWith(const BuiltinKernels& kernels, BuiltinJpegEncoder& encoder, uint8_t* output,
                           size_t capacity, const CaptureFrame& frame, bool writeHeader);

}  // namespace vizora

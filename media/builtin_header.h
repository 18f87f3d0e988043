#pragma once
// The stream header: SOI, APP0 (JFIF), the quantisation and Huffman tables, SOF0 and
// SOS. Written once per capture action.

#include <cstddef>
#include <cstdint>

#include "media/builtin_encoder.h"

namespace vizora {

// Bytes of the header for a sampling (grey carries one table of each kind).
size_t BuiltinHeaderLength(uint32_t sampling);
// The longest header of any sampling.
inline constexpr size_t kBuiltinMaxHeaderLength = 623;

// Writes the header at `output` (BuiltinHeaderLength bytes) and returns its length.
size_t WriteBuiltinHeader(const BuiltinJpegEncoder& encoder, uint8_t* output);

}  // namespace vizora

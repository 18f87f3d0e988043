#pragma once
// The stream header: SOI, APP0 (JFIF), the quantisation and Huffman tables, SOF0 and
// SOS. Written once per capture action.

#include <cstddef>

#include "encoder/jpeg_bit_writer.h"
#include "media/builtin_encoder.h"

namespace vizora {

// The longest header of any sampling: SOI 2, APP0 18, two DQT of 69, DHT DC and AC of
// 33 and 183 for each of two table ids, SOF0 of 19 and SOS of 14 bytes.
inline constexpr size_t kBuiltinMaxHeaderLength = 623;

void WriteBuiltinHeader(const BuiltinJpegEncoder& encoder, jpeg::BitWriter& w);

}  // namespace vizora

// What only the library's streams carry, beside the shared marker segments: its JFIF
// fields and the zero fill after EOI.
#pragma once

#include <cstddef>

#include "encoder/jpeg_segments.h"

namespace ovlenc {

inline constexpr jpeg::JfifFields kJfif = {0x0101, 0, 1, 1};  // version 1.01, square pixels

// After EOI: zero bytes up to the next multiple of 4 of the stream length, four when
// it already is one, so that the last 32-bit word of the stream is complete.
inline void WriteZeroFill(jpeg::BitWriter& w) {
  const size_t fill = 4 - w.BytesWritten() % 4;
  for (size_t i = 0; i < fill; ++i) w.PutByte(0);
}

}  // namespace ovlenc

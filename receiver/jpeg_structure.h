#pragma once
// Just enough of a JPEG stream's structure to tell a picture from garbage: the marker
// segments up to the frame header, whose size the packet's size fields must match,
// and the end-of-image marker. Pure functions over bytes, safe on any input.

#include <cstdint>
#include <span>
#include <string>

namespace vizora::receiver {

struct JpegCheck {
  bool valid = false;
  uint16_t width = 0;
  uint16_t height = 0;
  size_t end = 0;     // bytes through EOI: the stream without the zero fill behind it
  std::string error;  // why not valid
};

// Walks the segments from SOI to the first frame header (SOF0..SOF15) and checks that
// the stream ends with EOI. Up to kMaxZeroFill zero bytes may follow EOI: the Ovlenc
// library writes its output in 32-bit words and fills the last one with zeros.
inline constexpr size_t kMaxZeroFill = 4;
JpegCheck CheckJpegStructure(std::span<const uint8_t> jpeg);

}  // namespace vizora::receiver

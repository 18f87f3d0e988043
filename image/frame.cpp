/*
 * Holds the one shared frame descriptor and computes a frame's byte size and checksum from its
 * dimensions and format.
 */
#include "image/frame.h"

#include <cstring>

namespace vizora {

CaptureFrame& SharedCaptureFrame() {
  static CaptureFrame frame{};
  return frame;
}

size_t FrameByteSize(uint32_t width, uint32_t height, int32_t format) {
  return static_cast<size_t>(width) * height * (format == kRgb24 ? 3u : 2u);
}

uint32_t FrameChecksum(const CaptureFrame& frame) {
  if (frame.data == nullptr) return 0;
  // Bytes after the last whole word are left out: a 3x3 kRgb24 frame has 27 bytes, so 6 words
  // count.
  const size_t words = FrameByteSize(frame.width, frame.height, frame.format) / 4;
  uint32_t checksum = 0;
  for (size_t i = 0; i < words; ++i) {
    uint32_t word;
    std::memcpy(&word, frame.data + i * 4, sizeof word);
    checksum ^= word;
  }
  return checksum;
}

}  // namespace vizora

#pragma once

#include <cstdint>

namespace vizora {

// How the screen is laid out in memory. Every screen write treats the frame buffer as
// one block of cxPixels x cyPixels 16-bit pixels; the strides are kept for reference.
struct RawFrameBufferInfo {
  uint16_t format;         // 1: RGB565
  uint16_t bitsPerPixel;
  void* framePointer;      // null until a direct pointer is known
  int32_t cxStride;        // bytes between horizontally adjacent pixels
  int32_t cyStride;        // bytes between vertically adjacent pixels
  int32_t cxPixels;        // screen width
  int32_t cyPixels;        // screen height
};

}  // namespace vizora

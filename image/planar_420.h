#pragma once
// The planar 4:2:0 working copy that the preview's resize path reads: a luma plane and
// two chroma planes of half the width and height.

#include <cstdint>

namespace vizora {

struct Planes420 {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  int32_t yStride;  // bytes
  int32_t cbStride;
  int32_t crStride;
};

}  // namespace vizora

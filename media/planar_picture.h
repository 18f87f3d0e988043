#pragma once
// Where the planes of the picture RepackFrame writes lie, for the configuration in
// force: the encoder libraries and the BMP writer read this layout, and callers size
// their buffers from it.

#include <cstddef>
#include <cstdint>

#include "media/jpeg_front_end.h"

namespace vizora {

struct PlanarLayout {
  int32_t width = 0;  // after turning
  int32_t height = 0;
  int32_t chromaWidth = 0;  // 0 for grey pictures
  int32_t chromaHeight = 0;
  int32_t sampling = kSampling420;  // what is really written: a turned picture is never 4:2:2
  size_t lumaBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
  size_t chromaBytes() const { return static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaHeight); }
  size_t totalBytes() const { return lumaBytes() + 2 * chromaBytes(); }
};

// Negative sizes count as empty.
PlanarLayout PlanarLayoutOf(const JpegSettings& settings);

}  // namespace vizora

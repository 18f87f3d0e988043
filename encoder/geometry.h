// The shape of a coded picture: its real size, its sampling layout, and the padded
// planes it is cut from (whole MCUs, edges repeated into the padding).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovlenc {

enum class Sampling { k420, k422, k444, kGrey };

struct Geometry {
  int width = 0;  // real size, written to the frame header
  int height = 0;
  int components = 0;  // 1 or 3
  int hSamp = 1;       // luminance sampling factors
  int vSamp = 1;
  int mcuWidth = 8;
  int mcuHeight = 8;
  int paddedWidth = 0;
  int paddedHeight = 0;
  int chromaWidth = 0;  // padded chrominance plane
  int chromaHeight = 0;
  int realChromaWidth = 0;
  int realChromaHeight = 0;

  int McusPerRow() const { return paddedWidth / mcuWidth; }
  int McuRows() const { return paddedHeight / mcuHeight; }
  int PlaneWidth(int c) const { return c == 0 ? paddedWidth : chromaWidth; }
  int PlaneHeight(int c) const { return c == 0 ? paddedHeight : chromaHeight; }
  int RealPlaneWidth(int c) const { return c == 0 ? width : realChromaWidth; }
  int RealPlaneHeight(int c) const { return c == 0 ? height : realChromaHeight; }
  size_t PlaneBytes(int c) const {
    return static_cast<size_t>(PlaneWidth(c)) * static_cast<size_t>(PlaneHeight(c));
  }
  size_t TotalPlaneBytes() const {
    size_t total = 0;
    for (int c = 0; c < components; ++c) total += PlaneBytes(c);
    return total;
  }
};

// Sizes must be positive; callers keep them within the 16-bit frame-header range.
Geometry MakeGeometry(int width, int height, Sampling sampling);

// Where each component's samples are, one byte per sample, rows pitch bytes apart.
struct Planes {
  const uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int pitch[3] = {0, 0, 0};
};

// Planes laid out back to back in one buffer, Y first, at the geometry's padded sizes.
Planes PlanesInBuffer(const Geometry& g, const uint8_t* buffer);

}  // namespace ovlenc

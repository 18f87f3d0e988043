/*
 * Derives a picture's padded and real plane sizes from its sampling layout, then uses the padded
 * sizes to locate each plane in one buffer.
 */
#include "encoder/geometry.h"

namespace ovlenc {

namespace {
int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }
}  // namespace

Geometry MakeGeometry(int width, int height, Sampling sampling) {
  Geometry g;
  g.width = width;
  g.height = height;
  g.components = sampling == Sampling::kGrey ? 1 : 3;
  g.hSamp = (sampling == Sampling::k420 || sampling == Sampling::k422) ? 2 : 1;
  g.vSamp = sampling == Sampling::k420 ? 2 : 1;
  g.mcuWidth = 8 * g.hSamp;
  g.mcuHeight = 8 * g.vSamp;
  g.paddedWidth = RoundUp(width, g.mcuWidth);
  g.paddedHeight = RoundUp(height, g.mcuHeight);
  if (g.components == 3) {
    g.chromaWidth = g.paddedWidth / g.hSamp;
    g.chromaHeight = g.paddedHeight / g.vSamp;
    // Rounding up keeps the chroma sample of an odd edge: width 17 at 4:2:0 gives 9 real columns
    // within a padded 16.
    g.realChromaWidth = (width + g.hSamp - 1) / g.hSamp;
    g.realChromaHeight = (height + g.vSamp - 1) / g.vSamp;
  }
  return g;
}

Planes PlanesInBuffer(const Geometry& g, const uint8_t* buffer) {
  Planes planes;
  const uint8_t* next = buffer;
  // For grey the chroma pointers stay null; the planes borrow the buffer, which must outlive them.
  for (int c = 0; c < g.components; ++c) {
    planes.data[c] = next;
    planes.pitch[c] = g.PlaneWidth(c);
    next += g.PlaneBytes(c);
  }
  return planes;
}

}  // namespace ovlenc

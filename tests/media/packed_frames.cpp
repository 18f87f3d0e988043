/*
 * Makes packed 4:2:2 frames from simple formulas and works out, with plain loops, the planes that
 * tests compare against. A frame is split by LumaOf and ChromaOf, the planes can then be rotated
 * by Turned, and PlaneAt lifts a plane out of a larger buffer.
 */
#include "packed_frames.h"

namespace vizora::testing {

std::vector<uint8_t> MakePackedFrame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
  // Values wrap at 256: pixel 36 has Y 255, pixel 37 has Y 6. An even pixel also writes the Cr
  // byte of its neighbour, so the number of pixels must be even.
  for (size_t p = 0; p < frame.size() / 2; ++p) {
    frame[2 * p + 1] = static_cast<uint8_t>(7 * p + 3);  // Y
    if (p % 2 == 0) {
      frame[2 * p] = static_cast<uint8_t>(11 * p + 17);       // Cb of the pair
      frame[2 * p + 2] = static_cast<uint8_t>(250 - 13 * p);  // Cr of the pair
    }
  }
  return frame;
}

Plane LumaOf(const std::vector<uint8_t>& frame, int width, int height) {
  Plane plane{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) plane.samples.push_back(frame[static_cast<size_t>(2 * (y * width + x) + 1)]);
  }
  return plane;
}

Plane ChromaOf(const std::vector<uint8_t>& frame, int width, int height, int byteInWord, bool halveRows) {
  // A word of four bytes covers two pixels, so the width must be even. With width 8, word 2 of row
  // 1 starts at byte 24.
  auto sample = [&](int k, int y) { return frame[static_cast<size_t>(4 * ((y * width) / 2 + k) + byteInWord)]; };
  Plane plane{width / 2, halveRows ? height / 2 : height, {}};
  for (int j = 0; j < plane.height; ++j) {
    for (int k = 0; k < plane.width; ++k) {
      // Halves round up: 3 and 4 give 4.
      const int value = halveRows ? (sample(k, 2 * j) + sample(k, 2 * j + 1) + 1) / 2 : sample(k, j);
      plane.samples.push_back(static_cast<uint8_t>(value));
    }
  }
  return plane;
}

Plane Turned(Plane plane, int orientation) {
  for (int quarter = 0; quarter < orientation; ++quarter) {
    Plane turned{plane.height, plane.width, std::vector<uint8_t>(plane.samples.size())};
    for (int y = 0; y < plane.height; ++y) {
      for (int x = 0; x < plane.width; ++x) {
        // Counter-clockwise: the right column becomes the top row.
        turned.samples[static_cast<size_t>((plane.width - 1 - x) * turned.width + y)] = plane.at(x, y);
      }
    }
    plane = turned;
  }
  return plane;
}

Plane PlaneAt(const std::vector<uint8_t>& buffer, size_t offset, int width, int height) {
  const auto begin = buffer.begin() + static_cast<std::ptrdiff_t>(offset);
  return {width, height, std::vector<uint8_t>(begin, begin + width * height)};
}

}  // namespace vizora::testing

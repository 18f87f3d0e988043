#pragma once
// Packed 4:2:2 test frames and the planes a repacked picture should hold, built the
// plain way: sample by sample, turned a quarter at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vizora::testing {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> samples;
  uint8_t at(int x, int y) const { return samples[static_cast<size_t>(y * width + x)]; }
  bool operator==(const Plane&) const = default;
};

// Bytes Cb, Y0, Cr, Y1 per pixel pair; every Y, Cb and Cr sample differs from its
// neighbours, so a sample in the wrong place shows.
std::vector<uint8_t> MakePackedFrame(int width, int height);

Plane LumaOf(const std::vector<uint8_t>& frame, int width, int height);
// Chroma plane (byteInWord 0: Cb, 2: Cr); halveRows: each sample the rounded mean of
// a pair of rows, as 4:2:0 wants.
Plane ChromaOf(const std::vector<uint8_t>& frame, int width, int height, int byteInWord, bool halveRows);

// The plane as the picture of that orientation shows it: 1 a quarter turn
// counter-clockwise, 2 a half turn, 3 a quarter turn clockwise.
Plane Turned(Plane plane, int orientation);

// `count` bytes of the buffer from `offset` as a plane.
Plane PlaneAt(const std::vector<uint8_t>& buffer, size_t offset, int width, int height);

}  // namespace vizora::testing

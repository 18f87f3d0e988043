// Shared helpers of the encoder tests: the shipped library loaded as the program
// loads it, natural-looking test pictures in every input kind, decoding through
// libjpeg-turbo and a walk over the stream's marker segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/ovlenc.h"

namespace ovlenc_test {

// The factory of build/bin/libovlenc.so, through dlopen and dlsym("Ovlenc").
JpegEncoderFactory Factory();

JpegEncoderParams Params(int kind, int width, int height, int quality = 90,
                         int codingMode = OVLENC_BASELINE);

// Sizes the kind accepts near the wanted ones (even where the layout needs it).
void FitSize(int kind, int* width, int* height);

struct EncodeResult {
  int32_t created = 0;  // factory result
  int32_t encoded = 0;  // Encode result
  int32_t estimate = 0;
  std::vector<uint8_t> stream;
  bool guardIntact = true;  // nothing written past the estimate
};

// Creates an object, sizes the output from the estimate (with a guard region
// behind it), encodes the input once and destroys the object.
EncodeResult EncodeOnce(const JpegEncoderParams& params, const std::vector<uint8_t>& input);

// A picture in one input kind with the planes a decoder should give back.
struct TestPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> input;
  // Expected decoded planes, YCbCr kinds: Y, then Cb and Cr at the coded chroma size.
  std::vector<uint8_t> plane[3];
  int planeWidth[3] = {0, 0, 0};
  int planeHeight[3] = {0, 0, 0};
  int components = 3;
  bool rgb = false;  // kind 10: plane[] hold R, G, B
};

// Smooth gradients with some texture, as a camera sees; noise instead when asked.
TestPicture MakePicture(int kind, int width, int height, uint32_t seed = 1, bool noise = false);

struct Decoded {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  std::vector<uint8_t> plane[3];
  int planeWidth[3] = {0, 0, 0};
  int planeHeight[3] = {0, 0, 0};
  int components = 0;
};

// Decodes with libjpeg-turbo; any warning counts as failure. YCbCr and grey streams
// come back as planes at their coded sizes, RGB streams as R, G, B planes.
Decoded Decode(const uint8_t* data, size_t size);
inline Decoded Decode(const std::vector<uint8_t>& stream) { return Decode(stream.data(), stream.size()); }

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

struct Segment {
  uint8_t marker = 0;
  size_t offset = 0;      // of the FF byte
  size_t length = 0;      // the length field (0 for markers without one)
  const uint8_t* payload = nullptr;  // after the length field
};

// Segments from SOI through EOI in order, entropy-coded data skipped, RST markers
// listed. eoiEnd: offset just past EOI.
std::vector<Segment> ParseSegments(const std::vector<uint8_t>& stream, size_t* eoiEnd = nullptr);

}  // namespace ovlenc_test

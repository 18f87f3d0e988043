// Fixed streams whose bytes must not change: one checksum per stream, over the input
// kinds, both coding modes, both thumbnail types, custom tables, adaptive steps and
// noise that makes the coder stuff bytes. The pictures are built from integers only,
// so that the checksums do not depend on the mathematical library.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/encoder/encoder_test_support.h"

namespace ovlenc_test {
namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

size_t InputBytes(int kind, int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  switch (kind) {
    case OVLENC_INPUT_YUV420_PLANAR: return pixels + 2 * (pixels / 4);
    case OVLENC_INPUT_GREY: return pixels;
    case OVLENC_INPUT_YUV422_PLANAR:
    case OVLENC_INPUT_RGB565:
    case OVLENC_INPUT_YUYV_TO_420:
    case OVLENC_INPUT_YUYV_TO_422: return 2 * pixels;
    default: return 3 * pixels;
  }
}

// Gradients, two triangle waves and a little hashed texture, byte by byte along rows
// of `width` bytes; pure hashed noise when asked.
std::vector<uint8_t> PatternInput(int kind, int width, int height, bool noise) {
  std::vector<uint8_t> input(InputBytes(kind, width, height));
  auto triangle = [](int a, int period) {
    const int phase = a % (2 * period);
    return 3 * (phase > period ? 2 * period - phase : phase);
  };
  for (size_t i = 0; i < input.size(); ++i) {
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const int x = static_cast<int>(i % static_cast<size_t>(width));
    const int y = static_cast<int>(i / static_cast<size_t>(width));
    const int v = noise ? static_cast<int>(h & 0xFF)
                        : 2 * x + y + triangle(x, 23) + triangle(y + x / 3, 17) + static_cast<int>(h & 15);
    input[i] = static_cast<uint8_t>(v);
  }
  return input;
}

struct Golden {
  const char* name;
  int kind, width, height, quality, mode;
  int thumbnailType;  // 0: none
  bool adaptive, customTables, noise;
  size_t length;
  uint64_t checksum;
};

// name, input kind, size, quality, mode, thumbnail, adaptive, custom tables, noise;
// then the stream's length and checksum.
const Golden kGoldens[] = {
    {"planar420_padded", OVLENC_INPUT_YUV420_PLANAR, 100, 50, 90, OVLENC_BASELINE, 0, false, false, false,  //
     4068, 0x97435b806d7951deull},
    {"grey", OVLENC_INPUT_GREY, 17, 9, 75, OVLENC_BASELINE, 0, false, false, false,  //
     384, 0xbc56f98beddad162ull},
    {"packed422_progressive", OVLENC_INPUT_YUYV_TO_422, 64, 48, 85, OVLENC_PROGRESSIVE, 0, false, false, false,  //
     2576, 0xde7dcb64f42eaec3ull},
    {"rgb_jpeg_thumbnail", OVLENC_INPUT_RGB24_AS_RGB, 40, 24, 90, OVLENC_BASELINE, OVLENC_THUMBNAIL_JPEG, true, false,
     false, 2096, 0xdbb4091630362796ull},
    {"rgb24_progressive_rgb_thumbnail", OVLENC_INPUT_RGB24, 48, 32, 80, OVLENC_PROGRESSIVE, OVLENC_THUMBNAIL_RGB,
     false, false, false, 1496, 0x8140cb6e44ab18e6ull},
    {"planar444_noise", OVLENC_INPUT_YUV444_PLANAR, 32, 16, 100, OVLENC_BASELINE, 0, false, false, true,  //
     2612, 0x035f7431698c2be6ull},
    {"rgb565_custom_tables", OVLENC_INPUT_RGB565, 34, 18, 50, OVLENC_BASELINE, 0, false, true, false,  //
     1200, 0x3cf2ccd7a4581860ull},
    {"packed420_adaptive", OVLENC_INPUT_YUYV_TO_420, 320, 240, 85, OVLENC_BASELINE, 0, true, false, false,  //
     39260, 0xb0ac81fbf2f1b1a0ull},
    {"grey_progressive_noise", OVLENC_INPUT_GREY, 72, 40, 95, OVLENC_PROGRESSIVE, 0, false, false, true,  //
     3196, 0xbc04237e5ff73b01ull},
};

// Test listings show the stream by name, not as raw bytes.
void PrintTo(const Golden& g, std::ostream* out) { *out << g.name; }

class GoldenStream : public testing::TestWithParam<Golden> {};

TEST_P(GoldenStream, BytesAreUnchanged) {
  const Golden& g = GetParam();
  JpegEncoderParams params = Params(g.kind, g.width, g.height, g.quality, g.mode);
  params.adaptiveQuantisation = g.adaptive;
  if (g.thumbnailType) {
    params.thumbnailEnable = 1;
    params.thumbnailType = g.thumbnailType;
    params.thumbnailWidth = 16;
    params.thumbnailHeight = 8;
  }
  uint16_t luma[64], chroma[64];
  for (int i = 0; i < 64; ++i) {
    luma[i] = static_cast<uint16_t>(4 + i);
    chroma[i] = static_cast<uint16_t>(70 - i);
  }
  if (g.customTables) {
    params.customLumaTableFlag = 1;
    params.customLumaTable = luma;
    params.customChromaTableFlag = 1;
    params.customChromaTable = chroma;
  }
  const EncodeResult r = EncodeOnce(params, PatternInput(g.kind, g.width, g.height, g.noise));
  ASSERT_EQ(r.created, 0);
  ASSERT_EQ(r.encoded, 0);
  EXPECT_TRUE(Decode(r.stream).ok);
  const uint64_t checksum = Fnv1a(r.stream);
  EXPECT_EQ(r.stream.size(), g.length);
  EXPECT_EQ(checksum, g.checksum) << "stream " << g.name << ": length " << r.stream.size() << ", checksum 0x"
                                  << std::hex << checksum;
}

INSTANTIATE_TEST_SUITE_P(Fixed, GoldenStream, testing::ValuesIn(kGoldens),
                         [](const testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovlenc_test

/*
 * Checks two conversions that work in place, byte for byte. RgbToPackedYuv turns pairs of 16-bit
 * RGB pixels into Cb, Y, Cr, Y words, and HalveFrame shrinks a packed frame to half its width and
 * height. Expected values are either written out as constants or recomputed from an untouched copy
 * of the source.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "media/jpeg_front_end.h"
#include "packed_frames.h"

namespace vizora {
namespace {

std::array<uint8_t, 4> ConvertPair(uint16_t left, uint16_t right, bool rgb555) {
  // The pixels are laid down low byte first, and the result replaces them in the same four bytes.
  std::array<uint8_t, 4> word{static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8),
                              static_cast<uint8_t>(right), static_cast<uint8_t>(right >> 8)};
  RgbToPackedYuv(word.data(), word.size(), rgb555);
  return word;
}

TEST(RgbToPackedYuv, ConvertsPixelPairsWithFlooredShifts) {
  struct Case {
    const char* name;
    uint16_t left, right;
    bool rgb555;
    std::array<uint8_t, 4> cbYCrY;
  };
  // In the mixed pair each pixel keeps its own Y, 250 and 0, while the shared chroma of 127 lies
  // between the 126 of white and the 128 of black.
  const Case cases[] = {
      {"565 white", 0xFFFF, 0xFFFF, false, {126, 250, 126, 250}},
      {"565 black", 0x0000, 0x0000, false, {128, 0, 128, 0}},
      {"565 red", 0xF800, 0xF800, false, {86, 74, 252, 74}},
      {"565 blue", 0x001F, 0x001F, false, {252, 28, 107, 28}},
      {"565 white beside black", 0xFFFF, 0x0000, false, {127, 250, 127, 0}},
      {"555 white", 0x7FFF, 0x7FFF, true, {128, 248, 128, 248}},
      {"555 green", 0x03E0, 0x03E0, true, {45, 145, 24, 145}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertPair(c.left, c.right, c.rgb555), c.cbYCrY);
  }
}

TEST(RgbToPackedYuv, LeavesAHalfWordAtTheEndAsItWas) {
  std::vector<uint8_t> frame{0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12};
  RgbToPackedYuv(frame.data(), frame.size(), false);
  EXPECT_EQ(frame, (std::vector<uint8_t>{126, 250, 126, 250, 0x34, 0x12}));
}

TEST(HalveFrame, AveragesFourSamplesRoundingHalvesUp) {
  // Source 4x2 pixels: words a, b over c, d; each word is Cb, Y0, Cr, Y1.
  std::vector<uint8_t> frame{
      1, 1, 255, 2, /* a */ 1, 0, 255, 0,  // b
      1, 3, 255, 4, /* c */ 0, 0, 254, 1,  // d
  };
  // The size passed is that of the result, 2x1, not that of the 4x2 source.
  HalveFrame(frame.data(), 2, 1);
  // Left Y (1+2+3+4+2)/4 = 3; right Y (0+0+0+1+2)/4 = 0; Cb (3+2)/4 = 1; Cr (1019+2)/4 = 255.
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{1, 3, 255, 0}));
}

TEST(HalveFrame, WritesTheSmallerRowsDenselyFromTheStart) {
  constexpr int kWidth = 4, kHeight = 3;  // the result; the source is 8x6
  const std::vector<uint8_t> source = testing::MakePackedFrame(2 * kWidth, 2 * kHeight);
  // HalveFrame overwrites its input, so the expected means need the separate source.
  std::vector<uint8_t> frame = source;
  HalveFrame(frame.data(), kWidth, kHeight);
  auto sourceByte = [&](int wordX, int row, int byte) {
    // A source row is 8 pixels of 2 bytes: word 1 of row 2 starts at byte 36.
    return source[static_cast<size_t>(row * 2 * kWidth * 2 + wordX * 4 + byte)];
  };
  for (int r = 0; r < kHeight; ++r) {
    for (int k = 0; k < kWidth / 2; ++k) {
      SCOPED_TRACE(::testing::Message() << "row " << r << " word " << k);
      const uint8_t* out = frame.data() + r * kWidth * 2 + k * 4;
      // The two word and byte pairs name the neighbours to average in both source rows. Chroma
      // takes the same byte of two words; Y takes bytes 1 and 3 of a single word.
      auto mean4 = [&](int byte, int firstWord, int secondWord, int otherByte) {
        int sum = 0;
        for (int row : {2 * r, 2 * r + 1}) sum += sourceByte(firstWord, row, byte) + sourceByte(secondWord, row, otherByte);
        return (sum + 2) / 4;
      };
      EXPECT_EQ(out[0], mean4(0, 2 * k, 2 * k + 1, 0));
      EXPECT_EQ(out[1], mean4(1, 2 * k, 2 * k, 3));
      EXPECT_EQ(out[2], mean4(2, 2 * k, 2 * k + 1, 2));
      EXPECT_EQ(out[3], mean4(1, 2 * k + 1, 2 * k + 1, 3));
    }
  }
}

}  // namespace
}  // namespace vizora

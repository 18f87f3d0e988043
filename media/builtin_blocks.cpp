/*
 * Builds the level-shifted blocks of one MCU by going through positions of the coded picture and
 * fetching, for each sample, the frame pixels that lie under it. FormMcuReference limits a
 * position to the picture, maps it back through the turn with PicturePixel, and hands it to
 * LumaSample or ChromaSample, which read YCbCr bytes directly or convert from RGB.
 * FormUyvyMcuReference takes a shorter path without limits, turn or scale. Nothing is kept between
 * calls, so MCUs can be formed in any order.
 */
#include "media/builtin_blocks.h"

#include <algorithm>

#include "image/frame.h"

namespace vizora {

BuiltinGeometry MakeBuiltinGeometry(int32_t width, int32_t height, JpegSampling sampling, uint32_t orientation) {
  BuiltinGeometry g{};
  const bool quarterTurn = orientation == 1 || orientation == 3;
  g.outWidth = quarterTurn ? height : width;
  g.outHeight = quarterTurn ? width : height;
  g.mcuWidth = sampling == kSamplingGrey ? 8 : 16;
  g.mcuHeight = sampling == kSampling420 ? 16 : 8;
  // Rounds up so that a partial MCU counts: 1080 rows at 4:2:0 give (1080 + 15) / 16 = 68 MCU
  // rows, the last holding 8 real rows.
  g.mcusAcross = (g.outWidth + g.mcuWidth - 1) / g.mcuWidth;
  g.mcusDown = (g.outHeight + g.mcuHeight - 1) / g.mcuHeight;
  g.lumaBlocks = sampling == kSampling420 ? 4 : sampling == kSampling422 ? 2 : 1;
  g.blocks = sampling == kSamplingGrey ? 1 : g.lumaBlocks + 2;
  return g;
}

namespace {

struct Point {
  int32_t x, y;
};

// Output pixel -> picture pixel: the inverse of the turn.
Point PicturePixel(const BuiltinSource& s, int32_t outX, int32_t outY) {
  switch (s.orientation) {
    // With a picture 4 wide and 2 high, output pixel (0, 0) comes from (3, 0), the top right
    // corner, and output row 3 from column 0.
    case 1: return {s.width - 1 - outY, outX};   // quarter turn counter-clockwise
    case 2: return {s.width - 1 - outX, s.height - 1 - outY};
    case 3: return {outY, s.height - 1 - outX};  // quarter turn clockwise
    default: return {outX, outY};
  }
}

int32_t Average(int32_t a, int32_t b) { return (a + b + 1) >> 1; }

// Byte `offset` (0 Cb, 1 Y0, 2 Cr, 3 Y1) of frame word `wordX` in frame row `row`.
int32_t FrameByte(const BuiltinSource& s, int32_t wordX, int32_t row, int offset) {
  const size_t pitch = static_cast<size_t>(s.width) * s.scale * 2;
  return s.data[static_cast<size_t>(row) * pitch + static_cast<size_t>(wordX) * 4 + offset];
}

// A component byte of picture word `wordX`, row `y`: straight from the frame at scale
// 1; at scale 2 the frame's two rows averaged first, then its two columns.
int32_t PictureByte(const BuiltinSource& s, int32_t wordX, int32_t y, int offset) {
  if (s.scale == 1) return FrameByte(s, wordX, y, offset);
  if (offset == 1 || offset == 3) {
    // Luma of picture pixel 2·wordX (offset 1) or 2·wordX + 1 (offset 3) comes from the
    // two pixels of frame word 2·wordX or 2·wordX + 1.
    const int32_t frameWord = 2 * wordX + (offset == 3 ? 1 : 0);
    // Each Average rounds a half up, so the order shows in the result: a left column of 0, 1 and a
    // right one of 2, 1 give 1 and 2, then 2, while averaging across first would give 1 and 1,
    // then 1.
    const int32_t left = Average(FrameByte(s, frameWord, 2 * y, 1), FrameByte(s, frameWord, 2 * y + 1, 1));
    const int32_t right = Average(FrameByte(s, frameWord, 2 * y, 3), FrameByte(s, frameWord, 2 * y + 1, 3));
    return Average(left, right);
  }
  const int32_t first = Average(FrameByte(s, 2 * wordX, 2 * y, offset), FrameByte(s, 2 * wordX, 2 * y + 1, offset));
  const int32_t second =
      Average(FrameByte(s, 2 * wordX + 1, 2 * y, offset), FrameByte(s, 2 * wordX + 1, 2 * y + 1, offset));
  return Average(first, second);
}

struct Rgb {
  int32_t r, g, b;
};

Rgb RgbPixel(const BuiltinSource& s, Point p) {
  const size_t index = static_cast<size_t>(p.y) * s.width + p.x;
  if (s.format == kRgb24) {
    const uint8_t* bgr = s.data + index * 3;
    return {bgr[2], bgr[1], bgr[0]};
  }
  const uint32_t word = s.data[index * 2] | static_cast<uint32_t>(s.data[index * 2 + 1]) << 8;
  if (s.format == kRgb565) {
    return {static_cast<int32_t>((word >> 11) << 3), static_cast<int32_t>(((word >> 5) & 63) << 2),
            static_cast<int32_t>((word & 31) << 3)};
  }
  return {static_cast<int32_t>(((word >> 10) & 31) << 3), static_cast<int32_t>(((word >> 5) & 31) << 3),
          static_cast<int32_t>((word & 31) << 3)};
}

int16_t LumaSample(const BuiltinSource& s, Point p) {
  if (s.format == kUyvy422) return static_cast<int16_t>(PictureByte(s, p.x / 2, p.y, 1 + 2 * (p.x & 1)) - 128);
  const Rgb c = RgbPixel(s, p);
  // The weights add up to 256, so grey keeps its value: 255 gives 255 - 128 = 127 and 0 gives
  // -128.
  return static_cast<int16_t>(((77 * c.r + 150 * c.g + 29 * c.b) >> 8) - 128);
}

// Cb (blue = true) or Cr of the chroma sample that covers `count` picture pixels (2
// or 4, always within one Uyvy word column, in one row or two adjacent rows).
int16_t ChromaSample(const BuiltinSource& s, const Point* pixels, int count, bool blue) {
  if (s.format == kUyvy422) {
    // A turn can reverse the rows or, for a quarter turn at 4:2:2, set the two pixels one above
    // the other, so the rows are found from the pixels themselves. The column may be taken from
    // the first pixel because even picture sizes keep a pair inside one word.
    int32_t top = pixels[0].y, bottom = pixels[0].y;
    for (int i = 1; i < count; ++i) {
      top = std::min(top, pixels[i].y);
      bottom = std::max(bottom, pixels[i].y);
    }
    const int offset = blue ? 0 : 2;
    const int32_t wordX = pixels[0].x / 2;
    const int32_t upper = PictureByte(s, wordX, top, offset);
    const int32_t value = top == bottom ? upper : Average(upper, PictureByte(s, wordX, bottom, offset));
    return static_cast<int16_t>(value - 128);
  }
  int32_t sumR = 0, sumG = 0, sumB = 0;
  for (int i = 0; i < count; ++i) {
    const Rgb c = RgbPixel(s, pixels[i]);
    sumR += c.r;
    sumG += c.g;
    sumB += c.b;
  }
  // The weights of each component sum to zero, so grey gives 0. Two yellow pixels (255, 255, 0)
  // give Cb = -65280 >> 9 = -128, rounded down from -127.5.
  const int shift = count == 4 ? 10 : 9;  // floor division by 256·n
  const int32_t value = blue ? (128 * sumB - 85 * sumG - 43 * sumR) : (128 * sumR - 107 * sumG - 21 * sumB);
  return static_cast<int16_t>(value >> shift);
}

}  // namespace

void FormMcuReference(const BuiltinSource& source, const BuiltinGeometry& geometry, int32_t mcuX, int32_t mcuY,
                      int16_t (*blocks)[64]) {
  const int32_t lastX = geometry.outWidth - 1, lastY = geometry.outHeight - 1;
  const int32_t blocksAcross = geometry.mcuWidth / 8;
  for (int b = 0; b < geometry.lumaBlocks; ++b) {
    const int32_t blockX = mcuX + 8 * (b % blocksAcross), blockY = mcuY + 8 * (b / blocksAcross);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        // The limits apply to output coordinates, before the turn, so the padding repeats the
        // coded picture's last column and row in whichever direction the frame is read.
        const Point p = PicturePixel(source, std::min(blockX + c, lastX), std::min(blockY + r, lastY));
        blocks[b][8 * r + c] = LumaSample(source, p);
      }
  }
  if (source.sampling == kSamplingGrey) return;

  const int32_t rowsPerSample = source.sampling == kSampling420 ? 2 : 1;
  // Counted in chroma samples, so padding repeats a whole sample and not half a pair: at an output
  // width of 18 the last index is 8, and the second MCU uses it for all eight columns.
  const int32_t lastChromaX = geometry.outWidth / 2 - 1, lastChromaY = geometry.outHeight / rowsPerSample - 1;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int32_t chromaX = std::min(mcuX / 2 + c, lastChromaX);
      const int32_t chromaY = std::min(mcuY / rowsPerSample + r, lastChromaY);
      Point pixels[4];
      int count = 0;
      for (int dy = 0; dy < rowsPerSample; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          pixels[count++] = PicturePixel(source, 2 * chromaX + dx, rowsPerSample * chromaY + dy);
      blocks[geometry.lumaBlocks][8 * r + c] = ChromaSample(source, pixels, count, true);
      blocks[geometry.lumaBlocks + 1][8 * r + c] = ChromaSample(source, pixels, count, false);
    }
}

void FormUyvyMcuReference(const uint8_t* topLeft, size_t pitch, JpegSampling sampling, int16_t (*blocks)[64]) {
  const int32_t width = sampling == kSamplingGrey ? 8 : 16, height = sampling == kSampling420 ? 16 : 8;
  const int lumaBlocks = sampling == kSampling420 ? 4 : sampling == kSampling422 ? 2 : 1;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = topLeft + static_cast<size_t>(y) * pitch;
    for (int32_t x = 0; x < width; ++x) {
      const int b = (x / 8) + (y / 8) * (width / 8);
      blocks[b][8 * (y % 8) + x % 8] = static_cast<int16_t>(row[2 * x + 1] - 128);
    }
  }
  if (sampling == kSamplingGrey) return;
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* upper = topLeft + static_cast<size_t>(sampling == kSampling420 ? 2 * r : r) * pitch;
    // For 4:2:2 both pointers name the same row, and Average(a, a) is a, so the one formula below
    // serves both samplings.
    const uint8_t* lower = sampling == kSampling420 ? upper + pitch : upper;
    for (int32_t c = 0; c < 8; ++c) {
      blocks[lumaBlocks][8 * r + c] = static_cast<int16_t>(Average(upper[4 * c], lower[4 * c]) - 128);
      blocks[lumaBlocks + 1][8 * r + c] = static_cast<int16_t>(Average(upper[4 * c + 2], lower[4 * c + 2]) - 128);
    }
  }
}

}  // namespace vizora

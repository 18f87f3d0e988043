#include "capture/v4l2/frame_converter.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>
#include <ostream>

namespace vizora::v4l2 {
namespace {

// The program's pair from a camera pair, written out byte by byte.
std::vector<uint8_t> ReferenceWindow(const std::vector<uint8_t>& frame, uint32_t fourcc, size_t stride,
                                     const PixelRect& rect, bool reversed) {
  std::vector<uint8_t> window;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    // Two neighbouring pixels share one Cb and one Cr, so the walk goes two pixels and four bytes
    // at a time, and rect.x must be even. With a stride of 40, pixel (2, 3) starts at byte 3 * 40
    // + 2 * 2 = 124.
    for (int x = rect.x; x < rect.x + rect.width; x += 2) {
      const uint8_t* pair = &frame[y * stride + size_t(x) * 2];
      uint8_t cb, y0, cr, y1;
      if (fourcc == V4L2_PIX_FMT_YUYV) {
        y0 = pair[0], cb = pair[1], y1 = pair[2], cr = pair[3];
      } else {
        cb = pair[0], y0 = pair[1], cr = pair[2], y1 = pair[3];
      }
      const uint8_t normal[4] = {cb, y0, cr, y1};
      // The reversed order exchanges the two halves, Cb Y0 and Cr Y1; the bytes inside a half keep
      // their places.
      const uint8_t swapped[4] = {cr, y1, cb, y0};
      window.insert(window.end(), reversed ? swapped : normal, (reversed ? swapped : normal) + 4);
    }
  }
  return window;
}

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  // The standard fixes this generator's output for a given seed, so a failing case fails with the
  // same bytes on the next run.
  std::mt19937 random(seed);
  std::vector<uint8_t> data(bytes);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  return data;
}

struct PackedCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // bytes per row
  PixelRect rect;
};
void PrintTo(const PackedCase& c, std::ostream* out) { *out << c.name; }

class PackedCropTest : public ::testing::TestWithParam<PackedCase> {};

// Every camera order into both program orders, over frames with row padding and
// windows off every edge: the bytes are exactly the camera's, moved.
TEST_P(PackedCropTest, MovesEveryByteToItsPlace) {
  const PackedCase& c = GetParam();
  // The seed comes from the size, so the cases get different noise: 18 x 10 gives 18 * 7 + 10 =
  // 136.
  const std::vector<uint8_t> frame = Noise(size_t{c.stride} * c.height, c.width * 7 + c.height);
  for (uint32_t fourcc : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY}) {
    for (bool reversed : {false, true}) {
      FrameConverter converter;
      FrameLayout layout{fourcc,
                         c.width,
                         c.height,
                         c.stride,
                         c.rect,
                         static_cast<uint32_t>(c.rect.width),
                         static_cast<uint32_t>(c.rect.height),
                         reversed};
      ASSERT_TRUE(converter.Configure(layout)) << converter.problem();
      // The converter gets a copy, so the expected window is built from bytes it had no access to.
      std::vector<uint8_t> copy = frame;
      const uint8_t* window = converter.Convert(copy.data(), copy.size());
      ASSERT_NE(window, nullptr) << converter.problem();
      const std::vector<uint8_t> expected = ReferenceWindow(frame, fourcc, c.stride, c.rect, reversed);
      // std::equal reads as many bytes from the window as were expected, so the sizes have to
      // agree first.
      ASSERT_EQ(converter.windowBytes(), expected.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), window))
          << (fourcc == V4L2_PIX_FMT_YUYV ? "YUYV" : "UYVY") << (reversed ? " reversed" : " normal");
    }
  }
}

// PaddedRowsInnerWindow has 40 bytes per row with 18 * 2 = 36 in use. OddPairCountAtRightEdge
// takes 14 columns, seven pairs, from column 20 up to the frame's width of 34.
INSTANTIATE_TEST_SUITE_P(Windows, PackedCropTest,
                         ::testing::Values(PackedCase{"OnePair", 2, 1, 4, {0, 0, 2, 1}},
                                           PackedCase{"PaddedRowsInnerWindow", 18, 10, 40, {2, 3, 8, 5}},
                                           PackedCase{"OddPairCountAtRightEdge", 34, 9, 68, {20, 0, 14, 9}},
                                           PackedCase{"WholeRowsBand", 64, 8, 128, {0, 2, 64, 4}},
                                           PackedCase{"Vga", 640, 480, 1280, {0, 0, 640, 480}}),
                         [](const ::testing::TestParamInfo<PackedCase>& info) { return info.param.name; });

TEST(PackedFrames, UyvyRowsAreLentAsTheyLie) {
  std::vector<uint8_t> frame = Noise(64 * 8 * 2, 1);
  FrameConverter converter;
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_UYVY, 64, 8, 128, {0, 2, 64, 4}, 64, 4, false}));
  // Rows already in the program's order and without padding need no copying: the answer points
  // into the caller's frame, at row 2 of 128 bytes each, and so lasts only as long as that buffer.
  EXPECT_EQ(converter.Convert(frame.data(), frame.size()), frame.data() + 2 * 128);
  // Reordered or padded frames cannot be lent.
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_UYVY, 64, 8, 128, {0, 2, 64, 4}, 64, 4, true}));
  EXPECT_NE(converter.Convert(frame.data(), frame.size()), frame.data() + 2 * 128);
}

TEST(PackedFrames, ShortFrameIsRefusedWhole) {
  std::vector<uint8_t> frame = Noise(640 * 480 * 2, 2);
  FrameConverter converter;
  // A stride of 0 goes with tightly packed rows here: 640 * 480 * 2 = 614400 bytes make a whole
  // frame, and one byte less is refused.
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_YUYV, 640, 480, 0, {0, 0, 640, 480}, 640, 480, false}));
  EXPECT_EQ(converter.Convert(frame.data(), frame.size() / 2), nullptr);
  EXPECT_NE(std::string(converter.problem()), "");
  EXPECT_EQ(converter.Convert(frame.data(), frame.size() - 1), nullptr);
  EXPECT_NE(converter.Convert(frame.data(), frame.size()), nullptr);
}

TEST(PackedFrames, LayoutsThatCannotBeServedAreRefused) {
  FrameConverter converter;
  EXPECT_FALSE(converter.Configure({V4L2_PIX_FMT_H264, 64, 8, 0, {0, 0, 64, 8}, 64, 8, false}));
  EXPECT_FALSE(converter.Configure({V4L2_PIX_FMT_YUYV, 64, 8, 0, {1, 0, 62, 8}, 62, 8, false}));   // odd edge
  EXPECT_FALSE(converter.Configure({V4L2_PIX_FMT_YUYV, 64, 8, 0, {0, 0, 64, 9}, 64, 9, false}));   // outside
  EXPECT_FALSE(converter.Configure({V4L2_PIX_FMT_YUYV, 64, 8, 0, {0, 0, 64, 8}, 63, 8, false}));   // odd width
  EXPECT_FALSE(converter.Configure({V4L2_PIX_FMT_YUYV, 64, 8, 100, {0, 0, 64, 8}, 64, 8, false}));  // short rows
}

// A smooth YUYV frame: Y, Cb and Cr are gentle functions of the position.
std::vector<uint8_t> SmoothYuyv(uint32_t width, uint32_t height) {
  std::vector<uint8_t> frame(size_t{width} * height * 2);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; x += 2) {
      uint8_t* pair = &frame[(size_t{y} * width + x) * 2];
      // Luma is 40 + x + y for both pixels of the pair. At 64 x 48 it peaks at 150 and Cb at 154,
      // while Cr falls to 138, so no value wraps around in its byte and makes a sharp edge.
      pair[0] = static_cast<uint8_t>(40 + x + y);
      pair[1] = static_cast<uint8_t>(60 + 2 * y);
      pair[2] = static_cast<uint8_t>(41 + x + y);
      pair[3] = static_cast<uint8_t>(200 - x);
    }
  }
  return frame;
}

TEST(PackedFrames, ScaledWindowAveragesTheSource) {
  const uint32_t width = 64, height = 48;
  std::vector<uint8_t> frame = SmoothYuyv(width, height);
  FrameConverter converter;
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_YUYV, width, height, 0, {0, 0, 64, 48}, 32, 24, false}));
  const uint8_t* window = converter.Convert(frame.data(), frame.size());
  ASSERT_NE(window, nullptr);
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      // Luma: the mean of the 2 x 2 source pixels.
      int sum = 0;
      for (uint32_t dy = 0; dy < 2; ++dy) {
        // YUYV keeps luma in the even bytes, the delivered window in the odd ones, hence the + 1
        // below. The first window pixel averages 40, 41, 41 and 42: (164 + 2) / 4 = 41.
        for (uint32_t dx = 0; dx < 2; ++dx) sum += frame[((2 * y + dy) * width + 2 * x + dx) * 2];
      }
      const int delivered = window[(y * 32 + x) * 2 + 1];
      EXPECT_LE(std::abs(delivered - (sum + 2) / 4), 1) << x << "," << y;
    }
  }
}

// A 4:2:2 or 4:2:0 JPEG of smooth planes, and the planes the decoder makes of it.
struct Jpeg {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> y, u, v;  // decoded, in the JPEG's own sampling
  // Chroma plane size: 32 x 48 for a 64 x 48 picture in 4:2:2, 32 x 24 in 4:2:0.
  int chromaWidth, chromaHeight;
};

Jpeg MakeJpeg(int width, int height, int sampling) {
  const int chromaWidth = tjPlaneWidth(1, width, sampling);
  const int chromaHeight = tjPlaneHeight(1, height, sampling);
  std::vector<uint8_t> y(size_t(width) * height), u(size_t(chromaWidth) * chromaHeight), v(u.size());
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) y[row * width + column] = uint8_t(30 + column + 2 * row);
  }
  for (int row = 0; row < chromaHeight; ++row) {
    for (int column = 0; column < chromaWidth; ++column) {
      u[row * chromaWidth + column] = uint8_t(90 + 2 * column);
      v[row * chromaWidth + column] = uint8_t(170 - 2 * row);
    }
  }
  tjhandle encoder = tjInitCompress();
  const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {width, chromaWidth, chromaWidth};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The planes go in as they are, with no colour conversion. TurboJPEG allocates the buffer
  // because jpeg is null, so tjFree has to release it. EXPECT is used since ASSERT cannot return
  // from a function with a result.
  EXPECT_EQ(tjCompressFromYUVPlanes(encoder, planes, width, strides, height, sampling, &jpeg, &size, 95, 0), 0);
  Jpeg result;
  result.bytes.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(encoder);

  // JPEG loses detail, so the reference is what the decoder makes of the bytes, not the planes
  // that were encoded.
  tjhandle decoder = tjInitDecompress();
  result.y.resize(y.size());
  result.u.resize(u.size());
  result.v.resize(v.size());
  unsigned char* decoded[3] = {result.y.data(), result.u.data(), result.v.data()};
  EXPECT_EQ(tjDecompressToYUVPlanes(decoder, result.bytes.data(), result.bytes.size(), decoded, width, strides,
                                    height, 0),
            0);
  tjDestroy(decoder);
  result.chromaWidth = chromaWidth;
  result.chromaHeight = chromaHeight;
  return result;
}

TEST(JpegFrames, FourTwoTwoWindowIsTheDecodersOwnPlanes) {
  const int width = 64, height = 48;
  Jpeg jpeg = MakeJpeg(width, height, TJSAMP_422);
  // 4:2:2 has one Cb and one Cr per pixel pair in each row, just as the window does, so nothing is
  // resampled and the bytes must match exactly. The second rectangle starts at chroma column 6 / 2
  // = 3 and on an odd row.
  for (PixelRect rect : {PixelRect{0, 0, 64, 48}, PixelRect{6, 5, 20, 9}}) {
    for (bool reversed : {false, true}) {
      FrameConverter converter;
      ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_MJPEG, width, height, 0, rect, uint32_t(rect.width),
                                       uint32_t(rect.height), reversed}));
      const uint8_t* window = converter.Convert(jpeg.bytes.data(), jpeg.bytes.size());
      ASSERT_NE(window, nullptr) << converter.problem();
      for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; x += 2) {
          const int sx = rect.x + x, sy = rect.y + y;
          const uint8_t normal[4] = {jpeg.u[sy * jpeg.chromaWidth + sx / 2], jpeg.y[sy * width + sx],
                                     jpeg.v[sy * jpeg.chromaWidth + sx / 2], jpeg.y[sy * width + sx + 1]};
          const uint8_t swapped[4] = {normal[2], normal[3], normal[0], normal[1]};
          const uint8_t* expected = reversed ? swapped : normal;
          const uint8_t* delivered = window + (size_t(y) * rect.width + x) * 2;
          ASSERT_TRUE(std::equal(expected, expected + 4, delivered)) << x << "," << y << (reversed ? " reversed" : "");
        }
      }
    }
  }
}

TEST(JpegFrames, OtherSamplingsAndDecoderScaling) {
  const int width = 64, height = 48;
  struct Case {
    int sampling;
    PixelRect rect;
    uint32_t windowWidth, windowHeight;
    int tolerance;  // luma, against the decoder's full-size planes sampled at the window's pixels
  };
  // 4:2:0 at full size: luma untouched. Half and quarter size: the decoder scales.
  for (const Case& c : {Case{TJSAMP_420, {0, 0, 64, 48}, 64, 48, 0}, Case{TJSAMP_422, {0, 0, 64, 48}, 32, 24, 3},
                        Case{TJSAMP_420, {16, 8, 32, 32}, 8, 8, 6}, Case{TJSAMP_GRAY, {0, 0, 64, 48}, 64, 48, 0}}) {
    Jpeg jpeg = MakeJpeg(width, height, c.sampling);
    FrameConverter converter;
    ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_MJPEG, width, height, 0, c.rect, c.windowWidth, c.windowHeight, false}));
    const uint8_t* window = converter.Convert(jpeg.bytes.data(), jpeg.bytes.size());
    ASSERT_NE(window, nullptr) << converter.problem();
    // Source pixels per window pixel along one side: 32 / 8 = 4 in the third case, where window
    // pixel (1, 0) covers columns 20 to 23 and rows 8 to 11.
    const int step = c.rect.width / int(c.windowWidth);
    for (uint32_t y = 0; y < c.windowHeight; ++y) {
      for (uint32_t x = 0; x < c.windowWidth; ++x) {
        // The mean of the source pixels the window pixel covers.
        int sum = 0;
        for (int dy = 0; dy < step; ++dy) {
          for (int dx = 0; dx < step; ++dx) sum += jpeg.y[(c.rect.y + y * step + dy) * width + c.rect.x + x * step + dx];
        }
        // Half the divisor is added to round to nearest: for a step of 4 this is (sum + 8) / 16.
        const int expected = (sum + step * step / 2) / (step * step);
        ASSERT_LE(std::abs(window[(y * c.windowWidth + x) * 2 + 1] - expected), c.tolerance)
            << "sampling " << c.sampling << " at " << x << "," << y;
      }
    }
    if (c.sampling == TJSAMP_GRAY) {
      // Byte 0 is the first pair's Cb, and 128 is neutral chroma.
      EXPECT_EQ(window[0], 128);  // no colour
    }
  }
}

TEST(JpegFrames, DamagedFramesAreNeverDelivered) {
  Jpeg jpeg = MakeJpeg(64, 48, TJSAMP_422);
  FrameConverter converter;
  ASSERT_TRUE(converter.Configure({V4L2_PIX_FMT_MJPEG, 64, 48, 0, {0, 0, 64, 48}, 64, 48, false}));
  // Cut off halfway, as a USB transfer that lost its end.
  EXPECT_EQ(converter.Convert(jpeg.bytes.data(), jpeg.bytes.size() / 2), nullptr);
  EXPECT_NE(std::string(converter.problem()).find("damaged"), std::string::npos);
  std::vector<uint8_t> garbage = Noise(jpeg.bytes.size(), 3);
  EXPECT_EQ(converter.Convert(garbage.data(), garbage.size()), nullptr);
  // A frame of another size than the stream's.
  Jpeg other = MakeJpeg(32, 48, TJSAMP_422);
  // This one is a valid JPEG, but its width of 32 is not the 64 the converter was configured for.
  EXPECT_EQ(converter.Convert(other.bytes.data(), other.bytes.size()), nullptr);
  // And the next good frame comes through.
  EXPECT_NE(converter.Convert(jpeg.bytes.data(), jpeg.bytes.size()), nullptr);
}

}  // namespace
}  // namespace vizora::v4l2

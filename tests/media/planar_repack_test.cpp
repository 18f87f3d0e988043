#include <gtest/gtest.h>

#include <vector>

#include "media/jpeg_front_end.h"
#include "media/planar_picture.h"
#include "packed_frames.h"

namespace vizora {
namespace {

using testing::ChromaOf;
using testing::LumaOf;
using testing::MakePackedFrame;
using testing::PlaneAt;
using testing::Turned;

class RepackFrameTest : public ::testing::Test {
 protected:
  // Repacks a frame of the configured size times `scale` into a buffer of exactly
  // the planar picture's size.
  std::vector<uint8_t> Repack(std::vector<uint8_t> frame, int width, int height, int sampling, int orientation,
                              int scale = 1) {
    JpegSettings s;
    s.width = width;
    s.height = height;
    s.sampling = sampling;
    s.orientation = orientation;
    s.scaleX = s.scaleY = scale;
    s.quality = 75;
    std::vector<uint8_t> output(PlanarLayoutOf(s).totalBytes());
    const CaptureFrame descriptor{static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale),
                                  kUyvy422, frame.data()};
    RepackFrame(s, output.data(), descriptor);
    return output;
  }
};

TEST_F(RepackFrameTest, EverySampleLandsWhereTheTurnedPictureHasIt) {
  struct Case {
    int sampling;
    int orientation;
  };
  const Case cases[] = {{kSampling422, 0}, {kSamplingGrey, 0}, {kSampling420, 0}, {kSampling422, 2},
                        {kSamplingGrey, 2}, {kSampling420, 2}, {kSamplingGrey, 1}, {kSampling420, 1},
                        {kSamplingGrey, 3}, {kSampling420, 3}};
  // 16x8 is the usual case; 10x6 is not a whole number of eight-pixel steps and rows
  // of four, and must still be repacked completely and without reading past the frame.
  for (const auto& [width, height] : {std::pair{16, 8}, std::pair{10, 6}}) {
    const std::vector<uint8_t> frame = MakePackedFrame(width, height);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " sampling " << c.sampling << " orientation "
                                        << c.orientation);
      const std::vector<uint8_t> output = Repack(frame, width, height, c.sampling, c.orientation);
      const testing::Plane luma = Turned(LumaOf(frame, width, height), c.orientation);
      EXPECT_EQ(PlaneAt(output, 0, luma.width, luma.height), luma);
      if (c.sampling == kSamplingGrey) {
        EXPECT_EQ(output.size(), luma.samples.size());
        continue;
      }
      const bool halveRows = c.sampling == kSampling420;
      const testing::Plane cb = Turned(ChromaOf(frame, width, height, 0, halveRows), c.orientation);
      const testing::Plane cr = Turned(ChromaOf(frame, width, height, 2, halveRows), c.orientation);
      EXPECT_EQ(PlaneAt(output, luma.samples.size(), cb.width, cb.height), cb);
      EXPECT_EQ(PlaneAt(output, luma.samples.size() + cb.samples.size(), cr.width, cr.height), cr);
      EXPECT_EQ(output.size(), luma.samples.size() + 2 * cb.samples.size());
    }
  }
}

TEST_F(RepackFrameTest, AQuarterTurnedPictureIsNeverSplit422) {
  const std::vector<uint8_t> frame = MakePackedFrame(8, 4);
  const std::vector<uint8_t> output = Repack(frame, 8, 4, kSampling422, 1);
  ASSERT_EQ(output.size(), 32u + 2 * 8u);
  const testing::Plane cb = Turned(ChromaOf(frame, 8, 4, 0, true), 1);
  EXPECT_EQ(PlaneAt(output, 32, cb.width, cb.height), cb);
}

TEST_F(RepackFrameTest, AFrameOfTwiceTheSizeIsHalvedFirst) {
  constexpr int kWidth = 8, kHeight = 4;
  const std::vector<uint8_t> large = MakePackedFrame(2 * kWidth, 2 * kHeight);
  std::vector<uint8_t> halved = large;
  HalveFrame(halved.data(), kWidth, kHeight);
  halved.resize(static_cast<size_t>(kWidth * kHeight * 2));
  for (int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    EXPECT_EQ(Repack(large, kWidth, kHeight, kSampling420, orientation, 2),
              Repack(halved, kWidth, kHeight, kSampling420, orientation, 1));
  }
}

}  // namespace
}  // namespace vizora

/*
 * Checks the repacking of packed frames into planar pictures on two levels. The fixture sends
 * whole frames through RepackFrame and compares each resulting plane with one that the helpers of
 * packed_frames.h derive from the same frame by cutting it out and turning it. The kernel test
 * goes below that: it runs the row functions of the available sets on the same noise and compares
 * their bytes with those of set 0, the reference. Both levels also check sizes or row ends, so
 * missing and surplus bytes show up as well as wrong ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/jpeg_front_end.h"
#include "media/planar_picture.h"
#include "media/planar_repack_kernels.h"
#include "packed_frames.h"

namespace vizora {
namespace {

using testing::ChromaOf;
using testing::LumaOf;
using testing::MakePackedFrame;
using testing::PlaneAt;
using testing::Turned;

// The frame is taken by value, so RepackFrame gets a copy to work on and a test can pass the same
// frame again for its next case.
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
    // The buffer takes its size from the settings alone, before any repacking, so the tests that
    // check output.size() are checking PlanarLayoutOf.
    std::vector<uint8_t> output(PlanarLayoutOf(s).totalBytes());
    // The frame is described at its real size, the settings at the picture's: with scale 2 an 8x4
    // picture comes from a 16x8 frame.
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
  // 4:2:2 is listed only with orientations 0 and 2; a quarter turn changes its layout and has a
  // test of its own below.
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
      // A grey picture ends after its luma plane, so the chroma offsets below would lie outside
      // the buffer.
      if (c.sampling == kSamplingGrey) {
        EXPECT_EQ(output.size(), luma.samples.size());
        continue;
      }
      const bool halveRows = c.sampling == kSampling420;
      // In the four bytes U Y V Y, Cb is byte 0 and Cr byte 2. Halving rows comes before turning,
      // because the rows meant are those of the frame, not of the turned picture.
      const testing::Plane cb = Turned(ChromaOf(frame, width, height, 0, halveRows), c.orientation);
      const testing::Plane cr = Turned(ChromaOf(frame, width, height, 2, halveRows), c.orientation);
      EXPECT_EQ(PlaneAt(output, luma.samples.size(), cb.width, cb.height), cb);
      // Planes follow each other without gaps: a 16x8 frame in 4:2:0 has 128 luma bytes, Cb from
      // 128 and Cr from 160, 192 bytes in all.
      EXPECT_EQ(PlaneAt(output, luma.samples.size() + cb.samples.size(), cr.width, cr.height), cr);
      EXPECT_EQ(output.size(), luma.samples.size() + 2 * cb.samples.size());
    }
  }
}

TEST_F(RepackFrameTest, AQuarterTurnedPictureIsNeverSplit422) {
  const std::vector<uint8_t> frame = MakePackedFrame(8, 4);
  const std::vector<uint8_t> output = Repack(frame, 8, 4, kSampling422, 1);
  // 8x4 gives 32 luma bytes and, with both directions halved, 8 bytes for each chroma plane. Real
  // 4:2:2 would need 16 for each. This is an ASSERT because the next check reads at offset 32.
  ASSERT_EQ(output.size(), 32u + 2 * 8u);
  const testing::Plane cb = Turned(ChromaOf(frame, 8, 4, 0, true), 1);
  EXPECT_EQ(PlaneAt(output, 32, cb.width, cb.height), cb);
}

TEST_F(RepackFrameTest, AFrameOfTwiceTheSizeIsHalvedFirst) {
  constexpr int kWidth = 8, kHeight = 4;
  const std::vector<uint8_t> large = MakePackedFrame(2 * kWidth, 2 * kHeight);
  std::vector<uint8_t> halved = large;
  // HalveFrame works in place and leaves its result at the front of the buffer. At two bytes per
  // pixel the 8x4 result is 64 bytes, and the resize cuts off the rest of the large frame.
  HalveFrame(halved.data(), kWidth, kHeight);
  halved.resize(static_cast<size_t>(kWidth * kHeight * 2));
  for (int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    // The same picture must come out whether RepackFrame does the halving or gets a frame already
    // halved, with and without a quarter turn.
    EXPECT_EQ(Repack(large, kWidth, kHeight, kSampling420, orientation, 2),
              Repack(halved, kWidth, kHeight, kSampling420, orientation, 1));
  }
}

}  // namespace
}  // namespace vizora

namespace vizora {
namespace {

// Every SIMD set writes the reference's bytes, for row lengths around and between
// whole vectors, and nothing past the row: the outputs start from different fills.
TEST(RepackKernels, EverySetWritesTheReferenceBytes) {
  RepackKernels sets[8];
  const int count = AvailableRepackKernels(sets, 8);
  // Must stop the test on failure, since sets[0] is read next and serves as the reference
  // throughout.
  ASSERT_GE(count, 1);
  EXPECT_STREQ(sets[0].name, "reference");
#if defined(__x86_64__)
  ASSERT_GE(count, 2) << "no SIMD set on this x86-64 processor";
#endif
  // Puts the names into the test report, which then shows the sets this processor was able to run.
  for (int s = 0; s < count; ++s) RecordProperty(std::string("set") + std::to_string(s), sets[s].name);
  // Each word is four bytes, two pixels, so 300 words cover the longest row tried, 299.
  std::vector<uint8_t> upper(4 * 300), lower(4 * 300);
  // A fixed seed makes a failure repeatable. The bytes come from bit 16 upwards because the low
  // bits of such a generator repeat after short periods; the second row continues the sequence and
  // so differs from the first.
  uint32_t seed = 12345;
  for (uint8_t& byte : upper) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  for (uint8_t& byte : lower) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  for (int s = 1; s < count; ++s) {
    const RepackKernels& fast = sets[s];
    for (size_t pairs : {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{16}, size_t{17}, size_t{31},
                         size_t{32}, size_t{33}, size_t{63}, size_t{64}, size_t{65}, size_t{100}, size_t{129},
                         size_t{160}, size_t{299}}) {
      SCOPED_TRACE(::testing::Message() << fast.name << ", " << pairs << " words");
      // More than a 64-byte vector, so a store that runs one whole vector past the row still lands
      // inside the buffer, where the check can see it.
      const size_t slack = 70;
      // A byte inside the row that neither set writes stays 0x00 here and 0xFF there, and so
      // counts as a difference.
      std::vector<uint8_t> expected(2 * pairs + slack, 0x00), actual(2 * pairs + slack, 0xFF);
      sets[0].lumaRow(upper.data(), expected.data(), pairs);
      fast.lumaRow(upper.data(), actual.data(), pairs);
      EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 2 * pairs, actual.begin())) << "luma";
      EXPECT_TRUE(std::all_of(actual.begin() + 2 * pairs, actual.end(), [](uint8_t b) { return b == 0xFF; }));

      std::vector<uint8_t> expectedCb(pairs + slack, 0x00), expectedCr(pairs + slack, 0x00);
      std::vector<uint8_t> actualCb(pairs + slack, 0xFF), actualCr(pairs + slack, 0xFF);
      // Captures by reference, so each call looks at what the buffers hold at that moment; it
      // serves both chroma checks.
      const auto same = [&] {
        return std::equal(expectedCb.begin(), expectedCb.begin() + pairs, actualCb.begin()) &&
               std::equal(expectedCr.begin(), expectedCr.begin() + pairs, actualCr.begin()) &&
               std::all_of(actualCb.begin() + pairs, actualCb.end(), [](uint8_t b) { return b == 0xFF; }) &&
               std::all_of(actualCr.begin() + pairs, actualCr.end(), [](uint8_t b) { return b == 0xFF; });
      };
      sets[0].chromaRow(upper.data(), expectedCb.data(), expectedCr.data(), pairs);
      fast.chromaRow(upper.data(), actualCb.data(), actualCr.data(), pairs);
      EXPECT_TRUE(same()) << "4:2:2 chroma";
      // Writes over the 4:2:2 result without a new fill. The bytes past the row must still be
      // 0xFF, now after two calls.
      sets[0].chromaMeanRow(upper.data(), lower.data(), expectedCb.data(), expectedCr.data(), pairs);
      fast.chromaMeanRow(upper.data(), lower.data(), actualCb.data(), actualCr.data(), pairs);
      EXPECT_TRUE(same()) << "4:2:0 chroma";
    }
  }
}

}  // namespace
}  // namespace vizora

// Every input kind, both coding modes and both thumbnail types, from 1x1 to
// 1600x1280, decoded by libjpeg-turbo and compared with the input.
#include <gtest/gtest.h>

#include <string>

#include "tests/encoder/encoder_test_support.h"

namespace ovlenc_test {
namespace {

// One parameter set of the round trip. Every field goes into the test's name, and GoogleTest
// demands unique names, so no two cases may be equal.
struct Case {
  int kind;
  int width;
  int height;
  int mode;
  int thumbnailType;  // 0: none
};

// {8, 640, 480, OVLENC_PROGRESSIVE, 1} becomes Kind8_640x480_Progressive_Thumbnail1. Only letters,
// digits and underscores may appear, as GoogleTest accepts nothing else in a parameter name.
std::string Describe(const Case& c) {
  return "Kind" + std::to_string(c.kind) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.mode == OVLENC_PROGRESSIVE ? "_Progressive" : "_Baseline") +
         (c.thumbnailType ? "_Thumbnail" + std::to_string(c.thumbnailType) : "");
}

std::string Name(const testing::TestParamInfo<Case>& info) { return Describe(info.param); }

// Test listings show the case by name, not as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << Describe(c); }

// Gives 10 * (3 * 2 + 2) + 5 = 85 cases. The thumbnail cases use one number for both mode and
// type, so type 1 is paired with mode 1 and type 2 with mode 2.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  const int sizes[][2] = {{1, 1}, {17, 9}, {100, 50}};
  for (int kind = 1; kind <= 10; ++kind) {
    for (const auto& size : sizes) {
      for (int mode = 1; mode <= 2; ++mode) {
        int w = size[0], h = size[1];
        FitSize(kind, &w, &h);
        cases.push_back({kind, w, h, mode, 0});
      }
    }
    // The thumbnail cases also quantise adaptively.
    for (int type = 1; type <= 2; ++type) cases.push_back({kind, 100, 50, type, type});
  }
  // These sizes bypass FitSize, so each must already suit its kind; the odd ones go to kinds 10
  // and 4.
  cases.push_back({1, 1600, 1280, OVLENC_BASELINE, 0});
  cases.push_back({6, 1600, 1280, OVLENC_PROGRESSIVE, 2});
  cases.push_back({10, 1598, 1279, OVLENC_BASELINE, 0});
  cases.push_back({8, 640, 480, OVLENC_PROGRESSIVE, 1});
  cases.push_back({4, 639, 479, OVLENC_PROGRESSIVE, 0});
  return cases;
}

// The embedded JPEG of a JFXX segment of extension code 0x10.
std::vector<uint8_t> JpegThumbnailOf(const Segment& s) {
  // The length counts its own two bytes but the payload starts after them, hence the - 2. The
  // first 6 payload bytes are the identifier and the extension code: a length of 1000 leaves 992
  // bytes of JPEG.
  return std::vector<uint8_t>(s.payload + 6, s.payload + s.length - 2);
}

class PictureRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(PictureRoundTrip, DecodesCleanAndMatchesTheInput) {
  const Case& c = GetParam();
  const TestPicture picture = MakePicture(c.kind, c.width, c.height);
  JpegEncoderParams params = Params(c.kind, c.width, c.height, 90, c.mode);
  if (c.thumbnailType) {
    params.adaptiveQuantisation = 1;
    params.thumbnailEnable = 1;
    params.thumbnailType = c.thumbnailType;
    params.thumbnailWidth = 32;
    params.thumbnailHeight = 24;
  }
  const EncodeResult r = EncodeOnce(params, picture.input);
  ASSERT_EQ(r.created, 0);
  ASSERT_EQ(r.encoded, 0);
  EXPECT_TRUE(r.guardIntact);
  EXPECT_EQ(r.stream.size() % 4, 0u);

  const Decoded d = Decode(r.stream);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  // Fatal, because the loop below uses this count to index the planes of both pictures.
  ASSERT_EQ(d.components, picture.components);
  for (int p = 0; p < d.components; ++p) {
    // Plane sizes must agree before Psnr compares the planes sample by sample.
    ASSERT_EQ(d.planeWidth[p], picture.planeWidth[p]);
    ASSERT_EQ(d.planeHeight[p], picture.planeHeight[p]);
    EXPECT_GE(Psnr(d.plane[p], picture.plane[p]), p == 0 ? 38.0 : 36.0) << "plane " << p;
  }

  const std::vector<Segment> segments = ParseSegments(r.stream);
  ASSERT_GE(segments.size(), 3u);
  // Entry 0 is SOI. Kind 10 is stored as RGB and carries an Adobe APP14 segment where the others
  // have the JFIF APP0.
  EXPECT_EQ(segments[1].marker, c.kind == 10 ? 0xEE : 0xE0);
  if (c.thumbnailType == OVLENC_THUMBNAIL_RGB) {
    const Segment& s = segments[2];
    EXPECT_EQ(s.marker, 0xE0);
    // The 10 extra bytes are the length field (2), identifier and code (6), and one byte each for
    // width and height.
    EXPECT_EQ(s.length, 32u * 24u * 3u + 10u);
    // The explicit count of 6 keeps the zero byte inside the string; without it the string would
    // end after JFXX.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.payload), 6), std::string("JFXX\0\x13", 6));
  } else if (c.thumbnailType == OVLENC_THUMBNAIL_JPEG) {
    const Segment& s = segments[2];
    EXPECT_EQ(s.marker, 0xE0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.payload), 6), std::string("JFXX\0\x10", 6));
    // The thumbnail has to be a complete JPEG that decodes by itself.
    const Decoded t = Decode(JpegThumbnailOf(s));
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.width, 32);
    EXPECT_EQ(t.height, 24);
    EXPECT_EQ(t.components, picture.components);
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PictureRoundTrip, testing::ValuesIn(Cases()), Name);

}  // namespace
}  // namespace ovlenc_test

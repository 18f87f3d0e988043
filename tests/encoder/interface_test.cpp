// The C interface as the program sees it: the one export, the record layout, the
// factory's checks and codes, the size estimate and the quality fallback.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <ostream>

#include "tests/encoder/encoder_test_support.h"

namespace ovlenc_test {
namespace {

// Runs the command through the shell and returns its standard output. Standard error and the exit
// status are dropped, so a command that could not run gives an empty or partial string, not a
// failure of its own.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  // A line longer than 511 characters arrives in several pieces, and appending them joins it
  // again.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

TEST(OvlencLibrary, ExportsOnlyTheFactory) {
  ASSERT_NE(Factory(), nullptr);
  const std::string defined = CommandOutput("nm -D --defined-only " OVLENC_LIBRARY_PATH);
  // The newline in the pattern ends the name, so a longer symbol that merely starts with Ovlenc
  // does not match. The T is nm's letter for a global symbol in the code section.
  EXPECT_NE(defined.find(" T Ovlenc\n"), std::string::npos) << defined;
  // The first and last newline coincide only when there is a single line. Empty output would pass
  // here too, as both searches give npos, but the check above fails on it.
  EXPECT_EQ(defined.find('\n'), defined.rfind('\n')) << "more than one export:\n" << defined;
  // Nothing of the C++ runtime is needed at load time.
  const std::string needed = CommandOutput("readelf -d " OVLENC_LIBRARY_PATH " | grep NEEDED");
  EXPECT_EQ(needed.find("libstdc++"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libhwy"), std::string::npos) << needed;
}

TEST(OvlencLibrary, RecordAndObjectLayout) {
  // The offsets assume 8-byte pointers. The flag at 56 cannot be followed directly by its table
  // pointer, since 60 is not a multiple of 8; the padding moves the pointer to 64.
  EXPECT_EQ(offsetof(JpegEncoderParams, customLumaTableFlag), 44u);
  EXPECT_EQ(offsetof(JpegEncoderParams, customLumaTable), 48u);
  EXPECT_EQ(offsetof(JpegEncoderParams, customChromaTableFlag), 56u);
  EXPECT_EQ(offsetof(JpegEncoderParams, customChromaTable), 64u);
  EXPECT_EQ(offsetof(JpegEncoderParams, reserved), 72u);
  EXPECT_EQ(sizeof(JpegEncoderParams), 80u);

  const JpegEncoderParams params = Params(OVLENC_INPUT_GREY, 8, 8);
  JpegEncoder* encoder = nullptr;
  ASSERT_EQ(Factory()(&encoder, &params), 0);
  // Reads the start of the object as pointer-sized slots, so that the test pins positions and not
  // member names: slot 1 stays null, while 0, 2 and 3 are filled.
  void* const* slots = reinterpret_cast<void* const*>(encoder);
  EXPECT_NE(slots[0], nullptr);
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_NE(slots[2], nullptr);
  EXPECT_NE(slots[3], nullptr);

  // A marker value: property 3 must return 0 and still leave the caller's variable untouched.
  int32_t value = 777;
  EXPECT_EQ(encoder->GetProperty(encoder, 3, &value), 0);
  EXPECT_EQ(value, 777);
  EXPECT_EQ(encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &value), 0);
  EXPECT_GT(value, 0);
  EXPECT_EQ(encoder->Destroy(encoder), 0);
}

// One row of the factory table: change edits parameters that are valid to begin with, and expected
// is the code the factory must then return. The name also becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct Check {
  const char* name;
  std::function<void(JpegEncoderParams&)> change;
  int32_t expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Check.
void PrintTo(const Check& c, std::ostream* out) { *out << c.name; }

// Passing 0 for enable still fills in type and size, which lets a test show what a disabled
// thumbnail changes.
void Thumbnail(JpegEncoderParams& p, int type, int width, int height, int enable = 1) {
  p.thumbnailEnable = enable;
  p.thumbnailType = type;
  p.thumbnailWidth = width;
  p.thumbnailHeight = height;
}

class FactoryChecks : public testing::TestWithParam<Check> {};

TEST_P(FactoryChecks, ReturnCode) {
  // The 64x32 start has even sides, so a row that sets one odd side or one bad field fails for
  // that reason alone.
  JpegEncoderParams p = Params(OVLENC_INPUT_YUV420_PLANAR, 64, 32);
  GetParam().change(p);
  JpegEncoder* encoder = nullptr;
  const int32_t result = Factory()(&encoder, &p);
  EXPECT_EQ(result, GetParam().expected);
  if (result == 0) {
    ASSERT_NE(encoder, nullptr);
    encoder->Destroy(encoder);
  } else {
    EXPECT_EQ(encoder, nullptr);  // nothing stored on failure
  }
}

// Raw thumbnails are bounded in bytes and by side: 160x120 at 3 bytes a pixel is 57600 and passes,
// 150x146 is 65700 and fails, and 256x2 fails though it needs just 1536. For the progressive rows,
// 65528 is exactly 8191 blocks of 8, while 65535 would round up to 65536.
const Check kChecks[] = {
    {"Plain", [](JpegEncoderParams&) {}, 0},
    {"ThumbnailType3", [](JpegEncoderParams& p) { Thumbnail(p, 3, 16, 16); }, OVLENC_ERROR_KIND},
    {"ThumbnailType7Disabled", [](JpegEncoderParams& p) { Thumbnail(p, 7, 15, 15, 0); }, 0},
    {"ThumbnailOddWidth", [](JpegEncoderParams& p) { Thumbnail(p, 2, 15, 16); }, OVLENC_ERROR_SIZE},
    {"ThumbnailOddHeight", [](JpegEncoderParams& p) { Thumbnail(p, 1, 16, 15); }, OVLENC_ERROR_SIZE},
    {"RawThumbnail160x120", [](JpegEncoderParams& p) { Thumbnail(p, 1, 160, 120); }, 0},
    {"RawThumbnail150x146", [](JpegEncoderParams& p) { Thumbnail(p, 1, 150, 146); }, OVLENC_ERROR_SIZE},
    {"RawThumbnail256x2", [](JpegEncoderParams& p) { Thumbnail(p, 1, 256, 2); }, OVLENC_ERROR_SIZE},
    {"RawThumbnailNegative", [](JpegEncoderParams& p) { Thumbnail(p, 1, -2, -2); }, OVLENC_ERROR_SIZE},
    {"JpegThumbnailEmpty", [](JpegEncoderParams& p) { Thumbnail(p, 2, 0, 8); }, OVLENC_ERROR_SIZE},
    {"JpegThumbnailNeverFits", [](JpegEncoderParams& p) { Thumbnail(p, 2, 4096, 4096); }, OVLENC_ERROR_SIZE},
    {"Kind0", [](JpegEncoderParams& p) { p.inputKind = 0; }, OVLENC_ERROR_KIND},
    {"Kind11", [](JpegEncoderParams& p) { p.inputKind = 11; }, OVLENC_ERROR_KIND},
    {"Kind1OddHeight", [](JpegEncoderParams& p) { p.height = 17; }, OVLENC_ERROR_SIZE},
    {"Kind1OddWidth", [](JpegEncoderParams& p) { p.width = 17; }, OVLENC_ERROR_SIZE},
    {"Kind8OddHeight", [](JpegEncoderParams& p) { p.inputKind = 8; p.height = 17; }, OVLENC_ERROR_SIZE},
    {"Kind2OddHeight", [](JpegEncoderParams& p) { p.inputKind = 2; p.height = 17; }, 0},
    {"Kind2OddWidth", [](JpegEncoderParams& p) { p.inputKind = 2; p.width = 17; }, OVLENC_ERROR_SIZE},
    {"Kind9OddWidth", [](JpegEncoderParams& p) { p.inputKind = 9; p.width = 17; }, OVLENC_ERROR_SIZE},
    {"Kind10OddSizes", [](JpegEncoderParams& p) { p.inputKind = 10; p.width = 17; p.height = 9; }, 0},
    {"Mode0", [](JpegEncoderParams& p) { p.codingMode = 0; }, OVLENC_ERROR_CODING_MODE},
    {"Mode3", [](JpegEncoderParams& p) { p.codingMode = 3; }, OVLENC_ERROR_CODING_MODE},
    // The order of the checks decides between two faults.
    {"ThumbnailBeforeKind", [](JpegEncoderParams& p) { Thumbnail(p, 3, 16, 16); p.inputKind = 0; }, OVLENC_ERROR_KIND},
    {"ThumbnailSizeBeforeKind", [](JpegEncoderParams& p) { Thumbnail(p, 1, 15, 16); p.inputKind = 0; }, OVLENC_ERROR_SIZE},
    {"KindBeforeMode", [](JpegEncoderParams& p) { p.inputKind = 11; p.codingMode = 3; }, OVLENC_ERROR_KIND},
    {"SizeBeforeMode", [](JpegEncoderParams& p) { p.width = 17; p.codingMode = 3; }, OVLENC_ERROR_SIZE},
    // Sizes no frame header or buffer can hold.
    {"ZeroWidth", [](JpegEncoderParams& p) { p.inputKind = 4; p.width = 0; }, OVLENC_ERROR_SIZE},
    {"NegativeHeight", [](JpegEncoderParams& p) { p.inputKind = 4; p.height = -8; }, OVLENC_ERROR_SIZE},
    {"Width65536", [](JpegEncoderParams& p) { p.inputKind = 4; p.width = 65536; p.height = 8; }, OVLENC_ERROR_SIZE},
    {"Huge", [](JpegEncoderParams& p) { p.inputKind = 4; p.width = 65535; p.height = 65535; }, OVLENC_ERROR_SIZE},
    {"ProgressiveTooWide", [](JpegEncoderParams& p) { p.inputKind = 4; p.width = 65535; p.height = 8; p.codingMode = 2; }, OVLENC_ERROR_SIZE},
    {"ProgressiveWidest", [](JpegEncoderParams& p) { p.inputKind = 4; p.width = 65528; p.height = 8; p.codingMode = 2; }, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, FactoryChecks, testing::ValuesIn(kChecks),
                         [](const testing::TestParamInfo<Check>& info) { return std::string(info.param.name); });

TEST(OvlencLibrary, NullArgumentsAreRefused) {
  const JpegEncoderParams params = Params(OVLENC_INPUT_GREY, 8, 8);
  JpegEncoder* encoder = nullptr;
  EXPECT_EQ(Factory()(nullptr, &params), OVLENC_ERROR_ARGUMENT);
  EXPECT_EQ(Factory()(&encoder, nullptr), OVLENC_ERROR_ARGUMENT);
  ASSERT_EQ(Factory()(&encoder, &params), 0);
  std::vector<uint8_t> picture(64, 100), output(8192);
  // Starts non-zero so that the 0 expected after the first refused call must have been written by
  // Encode.
  uint32_t length = 99;
  EXPECT_EQ(encoder->Encode(encoder, nullptr, output.data(), &length), OVLENC_ERROR_ARGUMENT);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(encoder->Encode(encoder, picture.data(), nullptr, &length), OVLENC_ERROR_ARGUMENT);
  EXPECT_EQ(encoder->Encode(encoder, picture.data(), output.data(), nullptr), OVLENC_ERROR_ARGUMENT);
  encoder->Destroy(encoder);
}

// Returns the estimate without encoding anything, or -1 when the factory refuses the parameters.
// The parameters come by value, so the caller can go on changing its own copy.
int32_t EstimateOf(JpegEncoderParams params) {
  JpegEncoder* encoder = nullptr;
  if (Factory()(&encoder, &params) != 0) return -1;
  int32_t value = 0;
  encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &value);
  encoder->Destroy(encoder);
  return value;
}

TEST(SizeEstimate, WorkedExampleCountsTheDisabledThumbnail) {
  JpegEncoderParams p = Params(OVLENC_INPUT_YUV420_PLANAR, 640, 480, 75);
  Thumbnail(p, 1, 160, 120, 0);
  const int32_t estimate = EstimateOf(p);
  EXPECT_NEAR(estimate, 209369, 50);
  Thumbnail(p, 1, 0, 0, 0);
  // The drop is exactly 160 * 120 * 3 = 57600, so the size fields count even with the thumbnail
  // disabled.
  EXPECT_EQ(EstimateOf(p), estimate - 57600);
}

TEST(SizeEstimate, KindFactorsAndFloor) {
  const JpegEncoderParams base = Params(OVLENC_INPUT_YUV420_PLANAR, 640, 480, 75);
  const int32_t kind1 = EstimateOf(base);
  // Factors are relative to kind 1 at the same size and quality. If kind 1 gave 150000, kind 3
  // would have to give 300000, and the tolerance of 2 absorbs rounding to whole bytes.
  const struct {
    int kind;
    double factor;
  } factors[] = {{2, 1.4}, {3, 2.0}, {4, 0.67}, {6, 1.4}, {9, 1.4}, {10, 3.0}};
  for (const auto& f : factors) {
    JpegEncoderParams p = base;
    p.inputKind = f.kind;
    EXPECT_NEAR(EstimateOf(p), kind1 * f.factor, 2) << "kind " << f.kind;
  }
  // The smallest pictures still get room for their headers.
  EXPECT_EQ(EstimateOf(Params(OVLENC_INPUT_GREY, 1, 1, 75)), 4096);
  // A disabled thumbnail's absurd size neither overflows nor shrinks the estimate.
  JpegEncoderParams p = base;
  // At 3 bytes a pixel this is 1.2e19, beyond even a signed 64-bit integer, so the calculation has
  // to saturate before the result is narrowed to 32 bits.
  Thumbnail(p, 1, 2000000000, 2000000000, 0);
  EXPECT_EQ(EstimateOf(p), INT32_MAX);
  // One negative side makes the product negative, and the expected result is then the 4096 floor.
  Thumbnail(p, 1, -2000000000, 2000000000, 0);
  EXPECT_EQ(EstimateOf(p), 4096);
}

TEST(Quality, OutOfRangeMeansFifty) {
  const TestPicture picture = MakePicture(OVLENC_INPUT_RGB24, 40, 24);
  const EncodeResult fifty = EncodeOnce(Params(OVLENC_INPUT_RGB24, 40, 24, 50), picture.input);
  // Without this, two failed encodes could compare equal below through their empty streams.
  ASSERT_EQ(fifty.encoded, 0);
  for (int quality : {0, 101, -7}) {
    const EncodeResult r = EncodeOnce(Params(OVLENC_INPUT_RGB24, 40, 24, quality), picture.input);
    // The estimate is compared as well as the stream, so the fallback must apply to the size
    // calculation and not just to the coding.
    EXPECT_EQ(r.estimate, fifty.estimate) << quality;
    EXPECT_EQ(r.stream, fifty.stream) << quality;
  }
  // The counter-check: if quality had no effect at all, the comparisons above would pass for the
  // wrong reason.
  const EncodeResult ninety = EncodeOnce(Params(OVLENC_INPUT_RGB24, 40, 24, 90), picture.input);
  EXPECT_NE(ninety.stream, fifty.stream);
}

}  // namespace
}  // namespace ovlenc_test

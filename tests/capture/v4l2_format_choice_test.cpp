#include "capture/v4l2/format_choice.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <vector>
#include <ostream>

namespace vizora::v4l2 {
namespace {

// A USB webcam: uncompressed frames only slowly at the larger sizes.
std::vector<FormatOffer> Webcam() {
  // Intervals are seconds per frame, so {1, 30} is the fastest here and {1, 5} the slowest.
  const std::vector<Fraction> fast = {{1, 30}, {1, 15}, {1, 10}, {1, 5}};
  std::vector<FormatOffer> offers;
  offers.push_back({V4L2_PIX_FMT_YUYV, 640, 480, fast, {}});
  offers.push_back({V4L2_PIX_FMT_YUYV, 1280, 720, {{1, 10}, {1, 5}}, {}});
  offers.push_back({V4L2_PIX_FMT_YUYV, 1920, 1080, {{1, 5}}, {}});
  // MJPEG comes at full speed in the same three sizes, so from 1280 x 720 up the rate has to
  // decide between the formats.
  for (auto [width, height] : {std::pair{640u, 480u}, {1280u, 720u}, {1920u, 1080u}}) {
    offers.push_back({V4L2_PIX_FMT_MJPEG, width, height, fast, {}});
  }
  return offers;
}

struct ChoiceCase {
  const char* name;
  uint32_t sensorWidth;
  uint32_t sensorHeight;
  // Wanted time between frames in milliseconds; the rows with 0 expect the fastest interval of the
  // chosen offer.
  uint32_t intervalMs;
  uint32_t fourcc;
  uint32_t width;
  uint32_t height;
  Fraction interval;
  PixelRect picture;
};
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class FormatChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FormatChoiceTest, PicksSizeFormatRateAndPicture) {
  const ChoiceCase& c = GetParam();
  const std::vector<FormatOffer> offers = Webcam();
  const std::optional<FormatChoice> choice = ChooseFormat(offers, c.sensorWidth, c.sensorHeight, c.intervalMs);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->fourcc, c.fourcc);
  EXPECT_EQ(choice->width, c.width);
  EXPECT_EQ(choice->height, c.height);
  EXPECT_EQ(choice->interval, c.interval);
  EXPECT_EQ(choice->picture, c.picture);
}

constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kMjpeg = V4L2_PIX_FMT_MJPEG;

// Several rows turn on the interval: 200 ms is met by YUYV's 1/5 at 1920 x 1080, 40 ms is not met
// by its 1/10 at 1280 x 720, and 66 ms lies nearest to 1/15 (66.7 ms). In the last row 480 rows
// times 11/9 give 586 columns, and the left edge (640 - 586) / 2 = 27 drops to the even 26.
INSTANTIATE_TEST_SUITE_P(
    Webcam, FormatChoiceTest,
    ::testing::Values(
        ChoiceCase{"Exact", 640, 480, 0, kYuyv, 640, 480, {1, 30}, {0, 0, 640, 480}},
        ChoiceCase{"SmallestThatCovers", 320, 240, 0, kYuyv, 640, 480, {1, 30}, {0, 0, 640, 480}},
        // 4:3 out of 16:9: the centre 1440 x 1080; uncompressed would come at 5 a second.
        ChoiceCase{"CroppedFromWiderFrame", 1280, 960, 0, kMjpeg, 1920, 1080, {1, 30}, {240, 0, 1440, 1080}},
        ChoiceCase{"SlowPackedIsEnoughForSlowRate", 1280, 960, 200, kYuyv, 1920, 1080, {1, 5}, {240, 0, 1440, 1080}},
        ChoiceCase{"PackedAtItsRate", 1280, 720, 100, kYuyv, 1280, 720, {1, 10}, {0, 0, 1280, 720}},
        ChoiceCase{"CompressedWhenPackedTooSlow", 1280, 720, 40, kMjpeg, 1280, 720, {1, 30}, {0, 0, 1280, 720}},
        ChoiceCase{"NearestRate", 640, 480, 66, kYuyv, 640, 480, {1, 15}, {0, 0, 640, 480}},
        // Nothing covers 1600 x 1200: the largest 4:3 picture there is, scaled up.
        ChoiceCase{"LargestWhenNoneCovers", 1600, 1200, 0, kMjpeg, 1920, 1080, {1, 30}, {240, 0, 1440, 1080}},
        // 11:9 out of 4:3: whole rows, the sides cut.
        ChoiceCase{"NarrowerAspect", 352, 288, 0, kYuyv, 640, 480, {1, 30}, {26, 0, 586, 480}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(FormatChoice, PrefersUyvyAndTakesWhatIsOffered) {
  // UYVY stands second in the list, so taking the first match would fail here.
  std::vector<FormatOffer> offers = {{V4L2_PIX_FMT_YUYV, 640, 480, {}, {}}, {V4L2_PIX_FMT_UYVY, 640, 480, {}, {}}};
  std::optional<FormatChoice> choice = ChooseFormat(offers, 640, 480, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->fourcc, static_cast<uint32_t>(V4L2_PIX_FMT_UYVY));
  EXPECT_EQ(choice->interval, Fraction{});  // no intervals named: the camera's own

  // H264 matches the size exactly and is still passed over for a smaller MJPEG frame; alone in the
  // list it gives no choice.
  offers = {{V4L2_PIX_FMT_H264, 640, 480, {}, {}}, {V4L2_PIX_FMT_MJPEG, 320, 240, {}, {}}};
  choice = ChooseFormat(offers, 640, 480, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->fourcc, static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));
  EXPECT_EQ(choice->width, 320u);

  offers = {{V4L2_PIX_FMT_H264, 640, 480, {}, {}}};
  EXPECT_FALSE(ChooseFormat(offers, 640, 480, 0));
  EXPECT_FALSE(ChooseFormat(Webcam(), 0, 480, 0));
}

TEST(FormatChoice, RangeOfSizesGivesTheSensorSize) {
  // Widths are 64 + 8n: 1280 is n = 152, while 1283 falls between two steps and goes up to n =
  // 153, which is 1288.
  FormatOffer range{V4L2_PIX_FMT_YUYV, 2592, 1944, {{1, 15}}, SizeRange{64, 64, 8, 8}};
  std::vector<FormatOffer> offers = {range};
  std::optional<FormatChoice> choice = ChooseFormat(offers, 1280, 960, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->width, 1280u);
  EXPECT_EQ(choice->height, 960u);
  // Off the steps: the next step up; beyond the range: its end.
  choice = ChooseFormat(offers, 1283, 3000, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->width, 1288u);
  EXPECT_EQ(choice->height, 1944u);
}

// What a broken driver lists: sizes past 16 bits, a range whose minimum is above its
// maximum, steps as large as the field. Nothing chosen lies outside what is offered.
TEST(FormatChoice, BrokenDriverSizesAreLeftOut) {
  const FormatOffer sane{V4L2_PIX_FMT_YUYV, 640, 480, {}, {}};
  const FormatOffer huge{V4L2_PIX_FMT_MJPEG, 0xFFFFFFFF, 87, {}, {}};
  std::vector<FormatOffer> offers = {huge, sane};
  // A 2:1 sensor takes the full 640 columns and 320 of the 480 rows, hence the 80 rows cut above.
  std::optional<FormatChoice> choice = ChooseFormat(offers, 2, 1, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->width, 640u);
  EXPECT_EQ(choice->picture, (PixelRect{0, 80, 640, 320}));
  offers = {huge, {V4L2_PIX_FMT_YUYV, 640, 0x80000000, {}, {}}};
  EXPECT_FALSE(ChooseFormat(offers, 640, 480, 0));

  offers = {{V4L2_PIX_FMT_YUYV, 640, 480, {}, SizeRange{1000, 1000, 8, 8}}};
  choice = ChooseFormat(offers, 320, 240, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->width, 640u);
  EXPECT_EQ(choice->height, 480u);

  // One step up from 64 would be 64 + 0xFFFFFFF0, which wraps to 48 in 32 bits; the maximum is
  // expected instead.
  offers = {{V4L2_PIX_FMT_YUYV, 2592, 1944, {}, SizeRange{64, 64, 0xFFFFFFF0, 0xFFFFFFF0}}};
  choice = ChooseFormat(offers, 1280, 960, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->width, 2592u);
  EXPECT_EQ(choice->height, 1944u);
}

struct WindowCase {
  const char* name;
  FormatChoice choice;
  uint32_t sensorWidth;
  uint32_t sensorHeight;
  PixelRect window;
  PixelRect expected;
};
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowInCameraFrameTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowInCameraFrameTest, MapsOntoWholePixelPairs) {
  const WindowCase& c = GetParam();
  EXPECT_EQ(WindowInCameraFrame(c.choice, c.sensorWidth, c.sensorHeight, c.window), c.expected);
}

const FormatChoice kVga{kYuyv, 640, 480, {}, {0, 0, 640, 480}};
const FormatChoice kHdCropped{kMjpeg, 1920, 1080, {}, {240, 0, 1440, 1080}};

// The cropped frame scales by 1440 / 1280 = 1.125 and then shifts by 240: a left edge of 480
// becomes 540 + 240 = 780, and 320 columns become 360. In the odd case columns 3 to 8 widen to 2
// to 9, while the odd top row stays.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowInCameraFrameTest,
    ::testing::Values(WindowCase{"SameSize", kVga, 640, 480, {160, 120, 320, 240}, {160, 120, 320, 240}},
                      WindowCase{"ScaledSensor", kVga, 320, 240, {0, 0, 320, 240}, {0, 0, 640, 480}},
                      WindowCase{"CroppedPicture", kHdCropped, 1280, 960, {0, 0, 1280, 960}, {240, 0, 1440, 1080}},
                      WindowCase{"ZoomedInCroppedPicture", kHdCropped, 1280, 960, {480, 360, 320, 240},
                                 {780, 405, 360, 270}},
                      // An odd left edge moves to the pair's start; the width stays whole pairs.
                      WindowCase{"OddEdges", kVga, 640, 480, {3, 1, 6, 4}, {2, 1, 8, 4}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vizora::v4l2

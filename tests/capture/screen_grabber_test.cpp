/*
 * Tests reading a desktop as RGB565, from single rows up to whole recorded frames. The first group
 * converts hand-written rows with RowToRgb565 and needs no display. The Desktop tests place two
 * windows on a private X server, grab frames of several shapes and check corners, borders and the
 * area past the desktop. The last test sends the same kind of picture through the screen source to
 * the frame callback. Tests that need a server are skipped when it cannot start.
 */
#include "platform/screen_grabber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/screen_backend.h"
#include "core/model/settings_table.h"
#include "frame_recorder.h"
#include "private_x_server.h"

namespace vizora {
namespace {

using platform::PixelLayout;
using platform::RowToRgb565;
using testing::PrivateXServer;

// Three pixels in each layout: white, black, and (255, 128, 64).
struct LayoutCase {
  const char* name;
  PixelLayout layout;
  // Bytes as they lie in memory, lowest byte of each pixel first.
  std::vector<uint8_t> row;
  std::vector<uint16_t> expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class DesktopPixels : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DesktopPixels, BecomeRgb565) {
  const LayoutCase& c = GetParam();
  ASSERT_TRUE(platform::CanConvertToRgb565(c.layout));
  // The fourth entry is a guard: a conversion of three pixels must leave it as it was.
  std::vector<uint16_t> out(4, 0xBEEF);
  RowToRgb565(c.layout, c.row.data(), out.data(), 3);
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 3), c.expected);
  EXPECT_EQ(out[3], 0xBEEF);
}

// The third value is (255, 128, 64) cut to 5, 6 and 5 bits: 31 << 11, 32 << 5 and 8 add up to
// 0xFC08.
const std::vector<uint16_t> kConverted{0xFFFF, 0x0000, 0xFC08};

// Each layout gives the bits per pixel and then the red, green and blue masks. In the ten-bit case
// the last pixel reads 0x3FF80100, with channels 1023, 512 and 256, which reduce to the same 31,
// 32 and 8. In the 555 case green 16 widens to 33, hence 0xFC28 instead of 0xFC08.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopPixels,
    ::testing::Values(
        LayoutCase{
            "Rgb888In32", {32, 0xFF0000, 0xFF00, 0xFF}, {255, 255, 255, 0, 0, 0, 0, 0, 64, 128, 255, 0}, kConverted},
        LayoutCase{
            "Bgr888In32", {32, 0xFF, 0xFF00, 0xFF0000}, {255, 255, 255, 0, 0, 0, 0, 0, 255, 128, 64, 0}, kConverted},
        LayoutCase{"Rgb888In24", {24, 0xFF0000, 0xFF00, 0xFF}, {255, 255, 255, 0, 0, 0, 64, 128, 255}, kConverted},
        LayoutCase{
            "Rgb101010", {32, 0x3FF00000, 0xFFC00, 0x3FF}, {255, 255, 255, 63, 0, 0, 0, 0, 0, 1, 248, 63}, kConverted},
        LayoutCase{"Rgb565", {16, 0xF800, 0x07E0, 0x001F}, {255, 255, 0, 0, 0x08, 0xFC}, kConverted},
        // Five bits of green widen to six: its top bit repeats below, so white stays white.
        LayoutCase{"Rgb555", {16, 0x7C00, 0x03E0, 0x001F}, {255, 127, 0, 0, 0x08, 0x7E}, {0xFFFF, 0x0000, 0xFC28}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopPixels, PaletteDisplaysAreRefused) {
  EXPECT_FALSE(platform::CanConvertToRgb565(PixelLayout{8, 0, 0, 0}));
  // Having masks is not enough: a 12-bit pixel is refused too.
  EXPECT_FALSE(platform::CanConvertToRgb565(PixelLayout{12, 0xF00, 0xF0, 0xF}));
}

// A handheld-sized desktop and a desktop-sized one, each read with and without shared
// memory: a red and a blue window must arrive where they are, and whatever the frame
// has beyond the desktop is black.
struct DesktopCase {
  const char* name;
  int width;
  int height;
  int depth;
  // Passed to Open and also expected back from usesSharedMemory, so a silent fall back to the
  // other way of reading fails the test.
  bool sharedMemory;
};

void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.name; }

constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kBlue = 0x001F;
struct Box {
  int x, y, width, height;
};
// Both windows fit the smallest desktop, 176 x 220, and stay apart, so the pixels just outside one
// never belong to the other.
constexpr Box kRedWindow{40, 30, 64, 48};
constexpr Box kBlueWindow{120, 100, 32, 16};

class Desktop : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override {
    const DesktopCase& c = GetParam();
    server_ = PrivateXServer::Start(c.width, c.height, c.depth);
    // Skipping in SetUp also skips the test body, which can therefore use server_ without a null
    // check.
    if (!server_) GTEST_SKIP() << "needs Xvfb";
    server_->ShowWindow(kRedWindow.x, kRedWindow.y, kRedWindow.width, kRedWindow.height, 255, 0, 0);
    server_->ShowWindow(kBlueWindow.x, kBlueWindow.y, kBlueWindow.width, kBlueWindow.height, 0, 0, 255);
  }
  std::unique_ptr<PrivateXServer> server_;
};

// Checks the window corners and the pixels just outside them, where the frame has them.
void ExpectWindowAt(const std::vector<uint16_t>& frame, uint32_t width, uint32_t height, const Box& box,
                    uint16_t colour) {
  // This does no bounds check, so each use has to ask inFrame first.
  const auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * width + static_cast<size_t>(x)]; };
  const auto inFrame = [&](int x, int y) { return x >= 0 && y >= 0 && x < int(width) && y < int(height); };
  // The last column and row inside the box: the red window, 64 wide from 40, ends at 103.
  const int right = box.x + box.width - 1, bottom = box.y + box.height - 1;
  for (auto [x, y] : {std::pair{box.x, box.y}, {right, box.y}, {box.x, bottom}, {right, bottom}}) {
    if (inFrame(x, y)) {
      EXPECT_EQ(at(x, y), colour) << "inside at " << x << "," << y;
    }
  }
  // One pixel beyond each of the four edges, which catches a picture shifted or stretched by a
  // single pixel.
  for (auto [x, y] : {std::pair{box.x - 1, box.y}, {box.x, box.y - 1}, {right + 1, bottom}, {right, bottom + 1}}) {
    if (inFrame(x, y)) {
      EXPECT_NE(at(x, y), colour) << "outside at " << x << "," << y;
    }
  }
}

TEST_P(Desktop, WindowsArriveInPlaceAndFramesBeyondTheDesktopAreBlack) {
  const DesktopCase& c = GetParam();
  auto grabber = platform::ScreenGrabber::Open(server_->name().c_str(), c.sharedMemory);
  ASSERT_NE(grabber, nullptr);
  EXPECT_EQ(grabber->usesSharedMemory(), c.sharedMemory);
  EXPECT_EQ(grabber->width(), uint32_t(c.width));
  EXPECT_EQ(grabber->height(), uint32_t(c.height));

  struct FrameShape {
    uint32_t width, height;
    // May be less than the height, in which case the grab must still succeed and stop at the end
    // of the buffer.
    size_t capacityRows;  // rows the buffer holds
  };
  const uint32_t w = grabber->width(), h = grabber->height();
  // In turn: the desktop's own size, four rows taller, six columns wider, smaller both ways, and
  // full height with room for only 50 rows. At 100 x 80 the red window's right edge, 103, is cut
  // off and the blue window is not in the frame at all.
  for (const FrameShape& shape : {FrameShape{w, h, h}, FrameShape{w, h + 4, h + 4}, FrameShape{w + 6, h, h},
                                  FrameShape{100, 80, 80}, FrameShape{w, h, 50}}) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " in " +
                 std::to_string(shape.capacityRows) + " rows");
    const size_t capacity = size_t{shape.width} * shape.capacityRows * 2;
    // Eight extra pixels guard the end of the buffer. The fill is not zero, so pixels beyond the
    // desktop count as black only if the grab wrote them.
    std::vector<uint16_t> frame(capacity / 2 + 8, 0x1234);
    ASSERT_TRUE(grabber->GrabRgb565(reinterpret_cast<uint8_t*>(frame.data()), shape.width, shape.height, capacity));
    for (size_t i = capacity / 2; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0x1234) << "wrote past the buffer";
    // Rows past the capacity do not exist in the buffer and must not be read.
    const uint32_t rows = static_cast<uint32_t>(std::min<size_t>(shape.height, shape.capacityRows));
    ExpectWindowAt(frame, shape.width, rows, kRedWindow, kRed);
    ExpectWindowAt(frame, shape.width, rows, kBlueWindow, kBlue);
    int lit = 0;
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < shape.width; ++x) {
        if ((x >= w || y >= h) && frame[y * shape.width + x] != 0) ++lit;
      }
    }
    EXPECT_EQ(lit, 0) << "pixels beyond the desktop";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Desktop,
                         ::testing::Values(DesktopCase{"Handheld16Bit", 176, 220, 16, true},
                                           DesktopCase{"Handheld16BitRemote", 176, 220, 16, false},
                                           DesktopCase{"Desktop24Bit", 800, 600, 24, true},
                                           DesktopCase{"Desktop24BitRemote", 800, 600, 24, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole way from the display to the frame callback, in the screen recording mode:
// a desktop larger than 640 x 480 arrives whole, and a frame four rows taller than the
// desktop (as a 220-row screen gets 224) ends in black rows.
TEST(ScreenRecording, DeliversTheDesktopWithAWindowInPlace) {
  // The screen source keeps its display connection for the life of the program; this
  // server, made first, goes after it at exit.
  static const std::unique_ptr<PrivateXServer> server = PrivateXServer::Start(800, 600, 24);
  if (!server) GTEST_SKIP() << "needs Xvfb";
  const Box window{700, 520, 64, 48};  // beyond 640 x 480
  server->ShowWindow(window.x, window.y, window.width, window.height, 255, 0, 0);
  // The screen source is given no display name, so the variable has to name this server before the
  // source first connects.
  setenv("DISPLAY", server->name().c_str(), 1);
  SettingsTable settings;
  settings.MaxFps.current = 9;
  SetUpScreenSource({&settings, true, nullptr});
  testing::FrameRecorder& recorder = testing::FrameRecorder::Instance();
  recorder.Clear();

  ASSERT_EQ(RecordedScreenSize(), (FrameSize{800, 600}));
  const CaptureBackend& table = ScreenBackendTable();
  int32_t sensor = 1;
  ASSERT_EQ(table.Init(&sensor), 1);
  BeginParams params{};
  // The edges are inclusive and left and top stay 0, so 799 and 603 ask for 800 x 604.
  params.windowRight = 800 - 1;
  params.windowBottom = 604 - 1;
  params.frameCallback = testing::FrameRecorder::Callback;
  ASSERT_EQ(table.Begin(&params), 1);
  // The result is kept and asserted later, because a failed assertion here would return with
  // capture running and the source still pointing at the local settings.
  const bool arrived = recorder.WaitForFrames(2, 5000);
  table.End();
  table.Deinit();
  SetUpScreenSource({});
  ASSERT_TRUE(arrived);

  const testing::RecordedFrame frame = recorder.Last();
  EXPECT_EQ(frame.descriptor.width, 800u);
  EXPECT_EQ(frame.descriptor.height, 604u);
  EXPECT_EQ(frame.descriptor.format, kRgb565);
  ASSERT_EQ(frame.bytes.size(), 800u * 604 * 2);
  // Copied into 16-bit storage so that the pixels can be compared as whole values.
  std::vector<uint16_t> pixels(800 * 604);
  std::memcpy(pixels.data(), frame.bytes.data(), frame.bytes.size());
  ExpectWindowAt(pixels, 800, 604, window, kRed);
  int lit = 0;
  // Index 480000 is the first pixel of row 600, just below the desktop; the 3200 from there on
  // must be black.
  for (size_t i = 800 * 600; i < pixels.size(); ++i) lit += pixels[i] != 0;
  EXPECT_EQ(lit, 0) << "the four rows below the desktop";
}

}  // namespace
}  // namespace vizora

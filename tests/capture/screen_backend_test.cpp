#include "capture/screen_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/lcd_plane_reader.h"
#include "core/model/settings_table.h"
#include "frame_recorder.h"
#include "simulated_lcd_controller.h"

namespace vizora {
namespace {

using testing::FrameRecorder;

constexpr int32_t kMaxFps25 = 9;  // 40 ms per frame
constexpr int32_t kMaxFps1 = 0;   // 1000 ms per frame

BeginParams ParamsFor(uint32_t width, uint32_t height, FrameCallback callback) {
  BeginParams params{};
  params.exposureMode = 2;
  params.windowLeft = 8;  // the window's place does not matter, only its size
  params.windowTop = 4;
  params.windowRight = params.windowLeft + static_cast<int32_t>(width) - 1;
  params.windowBottom = params.windowTop + static_cast<int32_t>(height) - 1;
  params.frameCallback = callback;
  return params;
}

class ScreenBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.MaxFps.current = kMaxFps25;
    SetUpScreenSource({&settings_, false, nullptr});
    FrameRecorder::Instance().Clear();
  }
  void TearDown() override {
    table.End();
    table.Deinit();
    SetUpScreenSource({});
  }

  SettingsTable settings_;

  // Opens, captures until `frames` frames arrived, and stops.
  testing::RecordedFrame Capture(uint32_t width, uint32_t height, int frames = 1) {
    int32_t sensor = 1;
    EXPECT_EQ(table.Init(&sensor), 1);
    BeginParams params = ParamsFor(width, height, FrameRecorder::Callback);
    EXPECT_EQ(table.Begin(&params), 1);
    EXPECT_TRUE(FrameRecorder::Instance().WaitForFrames(frames, 3000));
    table.End();
    return FrameRecorder::Instance().Last();
  }

  const CaptureBackend& table = ScreenBackendTable();
};

// The bars left to right as (Cb, Y, Cr): black, blue, red, magenta, green, cyan,
// yellow, white.
constexpr uint8_t kBars[8][3] = {{128, 16, 128}, {240, 41, 109}, {90, 81, 240},  {202, 106, 222},
                                 {54, 145, 34},  {166, 170, 16}, {16, 211, 146}, {128, 235, 128}};

TEST_F(ScreenBackend, TestPictureShowsEightBarsOfTwentyPairsAt320) {
  const testing::RecordedFrame frame = Capture(320, 6);
  EXPECT_EQ(frame.descriptor.width, 320u);
  EXPECT_EQ(frame.descriptor.height, 6u);
  EXPECT_EQ(frame.descriptor.format, kUyvy422);
  EXPECT_TRUE(frame.dataIsDescriptors);
  EXPECT_EQ(frame.unused, 0);
  ASSERT_EQ(frame.bytes.size(), 320u * 6 * 2);
  std::vector<uint8_t> row;
  for (int pair = 0; pair < 160; ++pair) {
    const uint8_t* bar = kBars[pair / 20];
    row.insert(row.end(), {bar[0], bar[1], bar[2], bar[1]});
  }
  for (size_t y = 0; y < 6; ++y) {
    EXPECT_TRUE(std::equal(row.begin(), row.end(), frame.bytes.begin() + y * 640)) << "row " << y;
  }
}

// Widths that do not split into eight equal bars, and widths too narrow for any pair.
TEST_F(ScreenBackend, TestPictureAtOddSizes) {
  struct Case {
    uint32_t width;
    std::vector<int> barOfPair;
  };
  for (const Case& c : {Case{6, {0, 2, 5}}, Case{7, {0, 2, 5}}, Case{1, {}}}) {
    SCOPED_TRACE(c.width);
    FrameRecorder::Instance().Clear();
    const testing::RecordedFrame frame = Capture(c.width, 3);
    table.Deinit();
    ASSERT_EQ(frame.bytes.size(), size_t{c.width} * 3 * 2);
    for (size_t y = 0; y < 3; ++y) {
      const uint8_t* row = frame.bytes.data() + y * c.width * 2;
      for (size_t p = 0; p < c.barOfPair.size(); ++p) {
        const uint8_t* bar = kBars[c.barOfPair[p]];
        EXPECT_EQ(std::vector<uint8_t>(row + p * 4, row + p * 4 + 4),
                  (std::vector<uint8_t>{bar[0], bar[1], bar[2], bar[1]}));
      }
    }
  }
}

TEST_F(ScreenBackend, StartsPacesAndStopsOnRequest) {
  FrameRecorder& recorder = FrameRecorder::Instance();
  int32_t sensor = 1;
  ASSERT_EQ(table.Init(&sensor), 1);
  EXPECT_EQ(table.Init(&sensor), 0) << "already open";

  BeginParams withoutCallback = ParamsFor(64, 48, nullptr);
  EXPECT_EQ(table.Begin(&withoutCallback), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(recorder.frames(), 0) << "no callback: stays stopped";

  // 25 frames a second: about 12 in half a second, never free-running.
  BeginParams params = ParamsFor(64, 48, FrameRecorder::Callback);
  ASSERT_EQ(table.Begin(&params), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int paced = recorder.frames();
  EXPECT_GE(paced, 4);
  EXPECT_LE(paced, 16);
  table.End();
  const int atEnd = recorder.frames();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(recorder.frames(), atEnd) << "a frame after End returned";

  // At one frame a second the thread sleeps most of the time, and still stops at once.
  settings_.MaxFps.current = kMaxFps1;
  ASSERT_EQ(table.Begin(&params), 1);
  ASSERT_TRUE(recorder.WaitForFrames(atEnd + 1, 3000));
  const auto stopping = std::chrono::steady_clock::now();
  table.End();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(300));

  // Closed and opened again, it starts afresh.
  table.Deinit();
  settings_.MaxFps.current = kMaxFps25;
  ASSERT_EQ(table.Init(&sensor), 1);
  const int beforeRestart = recorder.frames();
  ASSERT_EQ(table.Begin(&params), 1);
  EXPECT_TRUE(recorder.WaitForFrames(beforeRestart + 2, 3000));
}

// The unused operations answer success and leave the source alone.
TEST_F(ScreenBackend, OtherOperationsDoNothing) {
  int32_t value = 7;
  uint16_t reg = 9;
  EXPECT_EQ(table.SetProperty(5, 3), 1);
  EXPECT_EQ(table.GetProperty(5, &value), 1);
  EXPECT_EQ(table.ReadRegister(1, &reg), 1);
  EXPECT_EQ(table.WriteRegister(1, 2), 1);
  ASSERT_NE(table.FlashLight, nullptr);
  EXPECT_EQ(table.FlashLight(3), 1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(reg, 9);
}

// Recording the screen of a PXA27x device: the topmost plane of the LCD controller,
// and the display itself when no plane can be read.
TEST_F(ScreenBackend, AdvancedMethodDeliversTheTopmostPlaneAndFallsBack) {
  auto [lcd, reader] = testing::MakeSimulatedReader();
  constexpr uint32_t kDescriptor = 0xA0000020, kFrame = 0xA0100080;
  lcd->SetRegister(lcd::kOvl1c1, 1u << 31 | 4u << 20 | (8 - 1) << 10 | (16 - 1));
  uint8_t* pixels = lcd->AttachFrame(lcd::kFdadr1, kDescriptor, kFrame, 16 * 8 * 2);
  for (int i = 0; i < 16 * 8 * 2; ++i) pixels[i] = static_cast<uint8_t>(i);
  settings_.ScreenCaptureMethod.current = 1;
  SetUpScreenSource({&settings_, true, reader.get()});

  const testing::RecordedFrame overlay = Capture(64, 48);
  EXPECT_EQ(overlay.descriptor.width, 16u);
  EXPECT_EQ(overlay.descriptor.height, 8u);
  EXPECT_EQ(overlay.descriptor.format, kRgb555);
  ASSERT_EQ(overlay.bytes.size(), 16u * 8 * 2) << "the byte count is the delivered frame's";
  EXPECT_EQ(std::memcmp(overlay.bytes.data(), pixels, overlay.bytes.size()), 0);

  // Overlay off and the base plane's descriptor empty: no plane, the display instead.
  lcd->SetRegister(lcd::kOvl1c1, 0);
  lcd->SetDescriptor(0xA0000200, 0, 0);
  lcd->SetRegister(lcd::kFdadr0, 0xA0000200);
  FrameRecorder::Instance().Clear();
  BeginParams params = ParamsFor(64, 48, FrameRecorder::Callback);
  ASSERT_EQ(table.Begin(&params), 1);
  ASSERT_TRUE(FrameRecorder::Instance().WaitForFrames(1, 3000));
  table.End();
  const testing::RecordedFrame display = FrameRecorder::Instance().Last();
  EXPECT_EQ(display.descriptor.width, 64u);
  EXPECT_EQ(display.descriptor.height, 48u);
  EXPECT_EQ(display.descriptor.format, kRgb565);
  EXPECT_EQ(display.bytes.size(), 64u * 48 * 2);
  EXPECT_EQ(lcd->liveMappings(), 1u) << "the overlay was given back";
}

}  // namespace
}  // namespace vizora

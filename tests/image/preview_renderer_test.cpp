/*
 * Tests the work done on a captured frame: cropping and pixel reordering in place, then
 * RenderFrame as a whole. The RenderFrameTest cases set the program's shared settings, renderer
 * state and capture state, pass in the fixture's own frame bytes, and read the result from the
 * preview and still images and from the recording hook. Since that state outlives a case, SetUp
 * and TearDown set it to known values.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/capture_state.h"
#include "core/settings_table.h"
#include "image/frame.h"
#include "image/preview_renderer.h"

namespace vizora {
namespace {

TEST(CropFrameInPlace, PacksTheCropRectangleToTheStart) {
  std::vector<uint8_t> bytes(8 * 4 * 2);
  std::iota(bytes.begin(), bytes.end(), 0);
  CaptureFrame frame{8, 4, kUyvy422, bytes.data()};
  CropFrameInPlace(frame, Rect{2, 1, 4, 2}, static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(frame.width, 4u);
  EXPECT_EQ(frame.height, 2u);
  // A row is 16 bytes, so the rectangle starts at 1 * 16 + 2 * 2 = 20 and its second row at 36;
  // the two runs of 8 bytes end up next to each other.
  const std::vector<uint8_t> expected{20, 21, 22, 23, 24, 25, 26, 27, 36, 37, 38, 39, 40, 41, 42, 43};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), expected);
}

TEST(CropFrameInPlace, RectangleOutsideTheFrameLeavesItAlone) {
  std::vector<uint8_t> bytes(8 * 4 * 2, 7);
  CaptureFrame frame{8, 4, kRgb565, bytes.data()};
  // Each rectangle breaks one bound: 6 + 4 passes column 8, 3 + 2 passes row 4, and the last
  // begins left of the frame.
  for (const Rect& crop : {Rect{6, 0, 4, 2}, Rect{0, 3, 8, 2}, Rect{-2, 0, 4, 2}}) {
    CropFrameInPlace(frame, crop, static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(frame.width, 8u);
    EXPECT_EQ(frame.height, 4u);
  }
  CropFrameInPlace(frame, Rect{0, 0, 8, 4}, 32);  // claims more rows than were delivered
  EXPECT_EQ(frame.height, 4u);
}

TEST(ExchangeWordHalves, ReversedPixelOrderIsPutBack) {
  std::vector<uint8_t> bytes{10, 20, 30, 40, 1, 2, 3, 4, 9};
  ExchangeWordHalves(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{30, 40, 10, 20, 3, 4, 1, 2, 9})) << "a partial word stays";
}

// The renderer against the program's own settings and state, with hooks that record
// what reaches them.
class RenderFrameTest : public testing::Test {
 protected:
  static int32_t Consume(uint8_t* frame) {
    consumed = frame;
    // RenderFrame passes this value back, which is how the tests see that the hook's result is
    // returned.
    return 5;
  }
  void SetUp() override {
    consumed = nullptr;
    SetRendererHooks({nullptr, Consume, nullptr, nullptr});
    Settings().ResetAll();
    SetScreenLists(Settings(), false);
    PreviewImage().Resize(24, 32);
    StillImage().Resize(24, 32);
    WorkImage().Resize(64, 48);
    frame_.assign(16 * 12 * 2, 0);
    for (size_t i = 0; i < frame_.size(); i += 4) {  // bright red, delivered reversed: Cr, Y1, Cb, Y0
      frame_[i] = 240;
      frame_[i + 1] = 82;
      frame_[i + 2] = 90;
      frame_[i + 3] = 82;
    }
    SharedCaptureFrame() = CaptureFrame{16, 12, kUyvy422, nullptr};
    CurrentCaptureState() = CaptureState::kIdle;
  }
  void TearDown() override {
    Renderer().screenOwned = false;
    Renderer().displayMode = kDisplayLive;
    SetRendererHooks({});
  }
  int32_t Render() { return RenderFrame(frame_.data(), static_cast<uint32_t>(frame_.size()), nullptr); }

  static inline uint8_t* consumed = nullptr;
  std::vector<uint8_t> frame_;
};

TEST_F(RenderFrameTest, FrameInBackgroundIsPutInOrderAndHandedOn) {
  Settings().PixelOrder.current = 1;
  Renderer().screenOwned = false;
  std::fill_n(PreviewImage().pixels(), 24 * 32, 0x1234);
  EXPECT_EQ(Render(), 5);
  EXPECT_EQ(consumed, frame_.data());
  EXPECT_EQ(frame_[0], 90) << "what is recorded in the background is in order too";
  EXPECT_EQ(PreviewImage().pixels()[0], 0x1234) << "but nothing is drawn";
}

TEST_F(RenderFrameTest, LiveFrameIsPutInOrderConvertedAndHandedOn) {
  Settings().PixelOrder.current = 1;
  Renderer().screenOwned = true;
  Renderer().displayMode = kDisplayLive;
  std::fill_n(PreviewImage().pixels(), 24 * 32, 0x1234);
  EXPECT_EQ(Render(), 5);
  EXPECT_EQ(frame_[0], 90) << "Cb first again";
  EXPECT_EQ(frame_[2], 240);
  // (Cb 90, Y 82, Cr 240) through the preview's colour formula
  EXPECT_EQ(PreviewImage().pixels()[16 * 24 + 12], 0xE861);
}

TEST_F(RenderFrameTest, BlackDisplayModeConvertsNothing) {
  Renderer().screenOwned = true;
  Renderer().displayMode = kDisplayBlack;
  std::fill_n(PreviewImage().pixels(), 24 * 32, 0x1234);
  EXPECT_EQ(Render(), 5);
  EXPECT_EQ(PreviewImage().pixels()[0], 0x1234);
  EXPECT_EQ(consumed, frame_.data());
}

TEST_F(RenderFrameTest, PhotoFreezesTheFrameOnScreenWhenTheShotStarts) {
  Renderer().screenOwned = true;
  // The four Render calls share one buffer, and reordering works in place; with a value of 1 every
  // call would swap the halves once more.
  Settings().PixelOrder.current = 0;
  Render();  // idle: the live picture
  CurrentCaptureState() = CaptureState::kCapturing;
  Render();  // the shot starts: this picture freezes
  const uint16_t frozen = PreviewImage().pixels()[16 * 24 + 12];
  EXPECT_EQ(StillImage().pixels()[16 * 24 + 12], frozen);
  // Odd bytes are luma, so the picture gets brighter with the same chroma. Without this change the
  // later comparisons couldn't tell a frozen picture from a live one.
  for (size_t i = 1; i < frame_.size(); i += 2) frame_[i] = 200;  // the scene changes
  Render();
  EXPECT_EQ(PreviewImage().pixels()[16 * 24 + 12], frozen) << "the frozen picture stays on screen";
  CurrentCaptureState() = CaptureState::kIdle;
  Render();
  EXPECT_NE(PreviewImage().pixels()[16 * 24 + 12], frozen);
}

}  // namespace
}  // namespace vizora

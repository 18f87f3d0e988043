/*
 * Checks how a captured frame is cropped, put in pixel order, converted for the preview and handed
 * on. The first tests work on plain byte buffers; the fixture sends one small 4:2:2 frame through
 * RenderFrameFor. Its tests then look at the frame bytes, which are reordered in place, at the
 * preview pixels, and at the pointer that frameDelivered was given.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/preview_renderer.h"
#include "core/program.h"
#include "image/frame.h"

namespace vizora {
namespace {

TEST(CropFrameInPlace, PacksTheCropRectangleToTheStart) {
  std::vector<uint8_t> bytes(8 * 4 * 2);
  std::iota(bytes.begin(), bytes.end(), 0);
  CaptureFrame frame{8, 4, kUyvy422, bytes.data()};
  // At two bytes per pixel the rectangle starts at byte (1 * 8 + 2) * 2 = 20 and each of its rows
  // takes 8 bytes. The next source row starts 16 bytes on, at 36, so the packed result is 20..27
  // followed by 36..43.
  CropFrameInPlace(frame, Rect{2, 1, 4, 2}, static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(frame.width, 4u);
  EXPECT_EQ(frame.height, 2u);
  const std::vector<uint8_t> expected{20, 21, 22, 23, 24, 25, 26, 27, 36, 37, 38, 39, 40, 41, 42, 43};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), expected);
}

TEST(CropFrameInPlace, RectangleOutsideTheFrameLeavesItAlone) {
  std::vector<uint8_t> bytes(8 * 4 * 2, 7);
  CaptureFrame frame{8, 4, kRgb565, bytes.data()};
  // Each rectangle breaks one edge: 6 + 4 = 10 passes the width of 8, 3 + 2 = 5 passes the height
  // of 4, and -2 lies left of the frame.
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

// The renderer against a program's settings and state, recording what is handed on.
class RenderFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    program_.services.frameDelivered = [this](const CaptureFrame& frame, uint32_t) { handedOn_ = frame.data; };
    SetScreenLists(program_.settings, false);
    program_.preview.Resize(24, 32);
    program_.still.Resize(24, 32);
    program_.work.Resize(64, 48);
    frame_.assign(16 * 12 * 2, 0);
    for (size_t i = 0; i < frame_.size(); i += 4) {  // bright red, delivered reversed: Cr, Y1, Cb, Y0
      frame_[i] = 240;
      frame_[i + 1] = 82;
      frame_[i + 2] = 90;
      frame_[i + 3] = 82;
    }
    // The pixel pointer is null here, since Render passes the bytes itself. This description is
    // not a member of program_, so it is set again for each test.
    SharedCaptureFrame() = CaptureFrame{16, 12, kUyvy422, nullptr};
  }
  int32_t Render() { return RenderFrameFor(program_, frame_.data(), static_cast<uint32_t>(frame_.size())); }
  uint16_t* Preview() { return program_.preview.pixels(); }

  Program program_;
  uint8_t* handedOn_ = nullptr;
  std::vector<uint8_t> frame_;
};

TEST_F(RenderFrameTest, FrameInBackgroundIsPutInOrderAndHandedOn) {
  program_.settings.PixelOrder.current = 1;
  program_.renderer.screenOwned = false;
  std::fill_n(Preview(), 24 * 32, 0x1234);
  EXPECT_EQ(Render(), 1);
  EXPECT_EQ(handedOn_, frame_.data());
  EXPECT_EQ(frame_[0], 90) << "what is recorded in the background is in order too";
  EXPECT_EQ(Preview()[0], 0x1234) << "but nothing is drawn";
}

TEST_F(RenderFrameTest, LiveFrameIsPutInOrderConvertedAndHandedOn) {
  program_.settings.PixelOrder.current = 1;
  program_.renderer.screenOwned = true;
  program_.renderer.displayMode = kDisplayLive;
  std::fill_n(Preview(), 24 * 32, 0x1234);
  EXPECT_EQ(Render(), 1);
  EXPECT_EQ(frame_[0], 90) << "Cb first again";
  EXPECT_EQ(frame_[2], 240);
  // (Cb 90, Y 82, Cr 240) through the preview's colour formula
  EXPECT_EQ(Preview()[16 * 24 + 12], 0xE861);
}

TEST_F(RenderFrameTest, BlackDisplayModeConvertsNothing) {
  program_.renderer.screenOwned = true;
  program_.renderer.displayMode = kDisplayBlack;
  std::fill_n(Preview(), 24 * 32, 0x1234);
  EXPECT_EQ(Render(), 1);
  EXPECT_EQ(Preview()[0], 0x1234);
  EXPECT_EQ(handedOn_, frame_.data());
}

TEST_F(RenderFrameTest, PhotoFreezesTheFrameOnScreenWhenTheShotStarts) {
  program_.renderer.screenOwned = true;
  // Order 1 exchanges the halves in the buffer itself, so a second Render of the same bytes would
  // undo the first; this test renders four times and uses 0.
  program_.settings.PixelOrder.current = 0;
  Render();  // idle: the live picture
  program_.state = CaptureState::kCapturing;
  Render();  // the shot starts: this picture freezes
  const uint16_t frozen = Preview()[16 * 24 + 12];
  EXPECT_EQ(program_.still.pixels()[16 * 24 + 12], frozen);
  // The odd bytes are luminance, so only the brightness changes, from 82 to 200.
  for (size_t i = 1; i < frame_.size(); i += 2) frame_[i] = 200;  // the scene changes
  Render();
  EXPECT_EQ(Preview()[16 * 24 + 12], frozen) << "the frozen picture stays on screen";
  program_.state = CaptureState::kIdle;
  Render();
  EXPECT_NE(Preview()[16 * 24 + 12], frozen);
}

}  // namespace
}  // namespace vizora

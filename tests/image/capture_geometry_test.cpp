/*
 * Checks how a capture request and the resolution table become a sensor size, a window on it, a
 * crop, an output size and a zoom factor. The fixture sets up a 320 x 240 photo request before
 * every test; a test changes a few fields and computes, either directly or through a helper that
 * also keeps the pulled-back zoom step. Results come in two forms: the geometry shown for the
 * photo and the one applied to the running camera, which may be smaller. The check for streamable
 * sizes needs no request and stands alone.
 */
#include <gtest/gtest.h>

#include <optional>

#include "image/capture_geometry.h"

namespace vizora {
namespace {

// Expected value whose crop covers the whole window, starting at 0, 0. A zoom of 65536 is 1.0, so
// 131072 means twofold.
CaptureGeometry Geometry(int32_t sw, int32_t sh, int32_t wl, int32_t wt, int32_t ww, int32_t wh, int32_t ow,
                         int32_t oh, int32_t zoom) {
  return CaptureGeometry{sw, sh, wl, wt, ww, wh, 0, 0, ww, wh, ow, oh, zoom};
}

class GeometryTest : public testing::Test {
 protected:
  void SetUp() override {
    request_.zoomStepCount = 100;
    request_.sizeEntry = 1;  // 320 x 240
    request_.aspect = 0;
    request_.limit = {1280, 960};
    request_.largestVideo = {640, 480};
    request_.previewLimit = {1280, 960};  // no preview fitting unless a test asks for it
    request_.lacksSmallestSize = false;
    request_.photoMode = true;
  }
  // Runs one computation and overwrites pulledBack_ each time, so check it before the next call.
  // Without a result the expectation fails, but the test goes on with an empty geometry instead of
  // reading an empty optional.
  CaptureGeometry ShownAt(int32_t zoomStep) {
    request_.zoomStep = zoomStep;
    const auto result = ComputeGeometry(kResolutions, request_);
    EXPECT_TRUE(result.has_value());
    pulledBack_ = result ? result->pulledBackZoom : std::nullopt;
    return result ? result->shown : CaptureGeometry{};
  }
  GeometryRequest request_{};
  std::optional<int32_t> pulledBack_;
};

TEST_F(GeometryTest, ZoomStepsOfTheWorkedExample) {
  EXPECT_EQ(ShownAt(0), Geometry(320, 240, 0, 0, 320, 240, 320, 240, 65536));
  EXPECT_EQ(ShownAt(1), Geometry(640, 480, 0, 0, 640, 480, 320, 240, 65536)) << "binned";
  EXPECT_EQ(ShownAt(2), Geometry(640, 480, 160, 120, 320, 240, 320, 240, 131072));
  // The window is centred: (1280 - 320) / 2 = 480 and (960 - 240) / 2 = 360. The zoom is 1280 /
  // 320 = 4, or 262144.
  EXPECT_EQ(ShownAt(3), Geometry(1280, 960, 480, 360, 320, 240, 320, 240, 262144));
  EXPECT_EQ(pulledBack_, std::nullopt);
  EXPECT_EQ(ShownAt(4), Geometry(1280, 960, 480, 360, 320, 240, 320, 240, 262144)) << "the last step's geometry";
  EXPECT_EQ(pulledBack_, 3) << "a step past the last is pulled back";
}

TEST_F(GeometryTest, ZoomFarPastTheEndIsPulledBackOneStepPerComputation) {
  ShownAt(99);
  // One step down, not straight to the last usable step 3; a caller that feeds the value back gets
  // there over several computations.
  EXPECT_EQ(pulledBack_, 98);
  ShownAt(0);
  EXPECT_EQ(pulledBack_, std::nullopt);
}

TEST_F(GeometryTest, PhotoPreviewRunsAtThePreviewLimitWithTheSameZoom) {
  request_.previewLimit = {640, 480};
  request_.zoomStep = 3;
  auto result = ComputeGeometry(kResolutions, request_);
  ASSERT_TRUE(result);
  // A quarter of 640 x 480 keeps the fourfold zoom. The exact centre would put the top at 180; 176
  // is the multiple of 8 below it.
  EXPECT_EQ(result->applied, Geometry(640, 480, 240, 176, 160, 120, 160, 120, 262144));
  EXPECT_EQ(result->shown, Geometry(1280, 960, 480, 360, 320, 240, 320, 240, 262144));

  request_.snapshotRequested = true;  // the shot itself uses the full geometry
  result = ComputeGeometry(kResolutions, request_);
  EXPECT_EQ(result->applied, result->shown);
}

TEST_F(GeometryTest, WysiwygKeepsAStreamablePhotoGeometry) {
  request_.sizeEntry = 4;  // 1280 x 960
  request_.previewLimit = {640, 480};
  // Makes 1280 x 960 admissible for video, which is what lets the second half keep the full
  // geometry while previewing.
  request_.largestVideo = {1280, 960};
  request_.zoomStep = 0;
  auto result = ComputeGeometry(kResolutions, request_);
  EXPECT_EQ(result->applied, Geometry(640, 480, 0, 0, 640, 480, 640, 480, 65536));
  request_.wysiwyg = true;
  result = ComputeGeometry(kResolutions, request_);
  EXPECT_EQ(result->applied, Geometry(1280, 960, 0, 0, 1280, 960, 1280, 960, 65536));
}

TEST_F(GeometryTest, ACameraWithoutTheSmallestSizeReadsItBinnedFromTheNextOne) {
  request_.lacksSmallestSize = true;
  request_.sizeEntry = 0;  // 176 x 144
  // The full 352 x 288 is read and halved each way, so the zoom stays at 1.0.
  EXPECT_EQ(ShownAt(0), Geometry(352, 288, 0, 0, 352, 288, 176, 144, 65536));
}

TEST_F(GeometryTest, AspectCropsTheOutput) {
  request_.aspect = 2;  // 16:9 of 320 x 240 is 320 x 176
  // The 176 rows are centred in 240: (240 - 176) / 2 = 32.
  EXPECT_EQ(ShownAt(0), Geometry(320, 240, 0, 32, 320, 176, 320, 176, 65536));
}

TEST_F(GeometryTest, RecordedAreaBecomesCropAndOutput) {
  request_.recordedArea = Rect{10, 10, 96, 48};
  // Compared field by field, since Geometry() can only describe a crop equal to the window.
  const CaptureGeometry g = ShownAt(0);
  EXPECT_EQ(g.cropLeft, 10);
  EXPECT_EQ(g.cropWidth, 96);
  EXPECT_EQ(g.outputWidth, 96);
  EXPECT_EQ(g.outputHeight, 48);
  EXPECT_EQ(g.windowWidth, 320);
}

// The video limit is inclusive, as 640 x 480 passes against itself. 123 x 45 would fit but is not
// in the table, and 176 x 144 is refused once the camera lacks the smallest size.
TEST(IsStreamableSize, OnlyTableSizesAdmissibleForVideo) {
  EXPECT_TRUE(IsStreamableSize(kResolutions, {640, 480}, {640, 480}, false));
  EXPECT_FALSE(IsStreamableSize(kResolutions, {1280, 960}, {640, 480}, false));
  EXPECT_FALSE(IsStreamableSize(kResolutions, {123, 45}, {640, 480}, false));
  EXPECT_FALSE(IsStreamableSize(kResolutions, {176, 144}, {640, 480}, true));
}

}  // namespace
}  // namespace vizora

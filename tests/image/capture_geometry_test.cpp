#include <gtest/gtest.h>

#include <vector>

#include "core/settings_table.h"
#include "image/capture_geometry.h"

namespace vizora {
namespace {

CaptureGeometry Geometry(int32_t sw, int32_t sh, int32_t wl, int32_t wt, int32_t ww, int32_t wh, int32_t ow,
                         int32_t oh, int32_t zoom) {
  return CaptureGeometry{sw, sh, wl, wt, ww, wh, 0, 0, ww, wh, ow, oh, zoom};
}

class GeometryTest : public testing::Test {
 protected:
  void SetUp() override {
    SetRange(zoom_, 100, 0, 1, 0);
    request_.sizeEntry = 1;  // 320 x 240
    request_.aspect = 0;
    request_.limit = {1280, 960};
    request_.largestVideo = {640, 480};
    request_.previewLimit = {1280, 960};  // no preview fitting unless a test asks for it
    request_.modelCode = 13;
    request_.photoMode = true;
  }
  CaptureGeometry ShownAt(int32_t zoomIndex) {
    zoom_.current = zoomIndex;
    const auto result = ComputeGeometry(kResolutions, request_, zoom_);
    EXPECT_TRUE(result.has_value());
    return result ? result->shown : CaptureGeometry{};
  }
  Setting zoom_;
  GeometryRequest request_{};
};

TEST_F(GeometryTest, ZoomStepsOfTheWorkedExample) {
  EXPECT_EQ(ShownAt(0), Geometry(320, 240, 0, 0, 320, 240, 320, 240, 65536));
  EXPECT_EQ(ShownAt(1), Geometry(640, 480, 0, 0, 640, 480, 320, 240, 65536)) << "binned";
  EXPECT_EQ(ShownAt(2), Geometry(640, 480, 160, 120, 320, 240, 320, 240, 131072));
  EXPECT_EQ(ShownAt(3), Geometry(1280, 960, 480, 360, 320, 240, 320, 240, 262144));
  EXPECT_EQ(ShownAt(4), ShownAt(3));
  EXPECT_EQ(zoom_.current, 3) << "a step past the last is pulled back";
}

TEST_F(GeometryTest, ZoomFarPastTheEndIsPulledBackOneStepPerComputation) {
  zoom_.current = 99;
  ComputeGeometry(kResolutions, request_, zoom_);
  EXPECT_EQ(zoom_.current, 98);
  ComputeGeometry(kResolutions, request_, zoom_);
  EXPECT_EQ(zoom_.current, 97);
}

TEST_F(GeometryTest, PhotoPreviewRunsAtThePreviewLimitWithTheSameZoom) {
  request_.previewLimit = {640, 480};
  zoom_.current = 3;
  auto result = ComputeGeometry(kResolutions, request_, zoom_);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->applied, Geometry(640, 480, 240, 176, 160, 120, 160, 120, 262144));
  EXPECT_EQ(result->shown, Geometry(1280, 960, 480, 360, 320, 240, 320, 240, 262144));

  request_.snapshotRequested = true;  // the shot itself uses the full geometry
  result = ComputeGeometry(kResolutions, request_, zoom_);
  EXPECT_EQ(result->applied, result->shown);
}

TEST_F(GeometryTest, WysiwygKeepsAStreamablePhotoGeometry) {
  request_.sizeEntry = 4;  // 1280 x 960
  request_.previewLimit = {640, 480};
  request_.largestVideo = {1280, 960};
  zoom_.current = 0;
  auto result = ComputeGeometry(kResolutions, request_, zoom_);
  EXPECT_EQ(result->applied, Geometry(640, 480, 0, 0, 640, 480, 640, 480, 65536));
  request_.wysiwyg = true;
  result = ComputeGeometry(kResolutions, request_, zoom_);
  EXPECT_EQ(result->applied, Geometry(1280, 960, 0, 0, 1280, 960, 1280, 960, 65536));
}

TEST_F(GeometryTest, ModelZeroReadsTheSmallestSizeBinnedFromTheNextOne) {
  request_.modelCode = 0;
  request_.sizeEntry = 0;  // 176 x 144
  EXPECT_EQ(ShownAt(0), Geometry(352, 288, 0, 0, 352, 288, 176, 144, 65536));
}

TEST_F(GeometryTest, AspectCropsTheOutput) {
  request_.aspect = 2;  // 16:9 of 320 x 240 is 320 x 176
  EXPECT_EQ(ShownAt(0), Geometry(320, 240, 0, 32, 320, 176, 320, 176, 65536));
}

TEST_F(GeometryTest, RecordedAreaBecomesCropAndOutput) {
  request_.recordedArea = Rect{10, 10, 96, 48};
  const CaptureGeometry g = ShownAt(0);
  EXPECT_EQ(g.cropLeft, 10);
  EXPECT_EQ(g.cropWidth, 96);
  EXPECT_EQ(g.outputWidth, 96);
  EXPECT_EQ(g.outputHeight, 48);
  EXPECT_EQ(g.windowWidth, 320);
}

TEST(SizeList, ListsWholeMultiplesOfAdmissibleSizesWithTheirLabels) {
  SizeList list;
  Setting size;
  size.current = 7;  // saved from a device with more sizes
  BuildSizeList(list, size, kResolutions, {640, 480}, {640, 480}, 13, 0);
  ASSERT_EQ(size.count, 4);  // every admissible size lists itself
  EXPECT_EQ(size.current, -1);
  EXPECT_STREQ(size.items.load()[EffectiveIndex(size)].label, "640 x 480");
  UpdateSizeLabels(list, size, kResolutions, 4);
  EXPECT_STREQ(size.items.load()[0].label, "144 x 144");
}

TEST(SizeList, AdmissibleSizesFollowTheDeviceLimits) {
  struct Case {
    Size2 limit;
    int32_t modelCode;
    std::vector<int32_t> entries;
  };
  const Case cases[] = {
      {{352, 288}, 13, {0, 1, 2}},             // the front sensor's limit
      {{352, 288}, 0, {0, 1, 2}},              // model 0 still lists 176x144 through 352x288
      {{320, 240}, 0, {1}},                    // ... but not without it
      {{1280, 1024}, 13, {0, 1, 2, 3, 5}},     // 1280x960 is not used above 960 rows
      {{1600, 1200}, 13, {0, 1, 2, 3, 5, 6}},  // nor listed: no larger size is a multiple of it
  };
  for (const Case& c : cases) {
    SizeList list;
    Setting size;
    BuildSizeList(list, size, kResolutions, c.limit, {352, 288}, c.modelCode, 0);
    std::vector<int32_t> entries;
    for (int32_t i = 0; i < size.count; ++i) entries.push_back(size.items.load()[i].value);
    EXPECT_EQ(entries, c.entries) << c.limit.width << "x" << c.limit.height << " model " << c.modelCode;
  }
}

TEST(IsStreamableSize, OnlyTableSizesAdmissibleForVideo) {
  EXPECT_TRUE(IsStreamableSize(kResolutions, {640, 480}, {640, 480}, 13));
  EXPECT_FALSE(IsStreamableSize(kResolutions, {1280, 960}, {640, 480}, 13));
  EXPECT_FALSE(IsStreamableSize(kResolutions, {123, 45}, {640, 480}, 13));
  EXPECT_FALSE(IsStreamableSize(kResolutions, {176, 144}, {640, 480}, 0));
}

}  // namespace
}  // namespace vizora

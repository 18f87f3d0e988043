/*
 * Turns a size, an aspect and a zoom step into the sensor frame to set up, the centred window read
 * from it and the picture that results. ComputeGeometry walks the table from its first row,
 * spending zoom steps on the admissible sizes that are a whole multiple of the wanted one in width
 * or height. From the size chosen it derives window, crop and output, and may then swap the
 * applied geometry for a preview-sized one. No state is kept between calls.
 */
#include "image/capture_geometry.h"

#include <algorithm>

namespace vizora {

// Row order matters: ComputeGeometry tries the rows in this order as zoom grows, so moving one
// changes which sensor frame a step gets. Column 0 must stay the base size, because BaseSize reads
// it there.
const ResolutionTable kResolutions{{
    {{{176, 144}, {112, 144}, {176, 96}, {80, 144}, {144, 144}}},
    {{{320, 240}, {176, 240}, {320, 176}, {128, 240}, {240, 240}}},
    {{{352, 288}, {224, 288}, {352, 192}, {160, 288}, {288, 288}}},
    {{{640, 480}, {352, 480}, {640, 352}, {256, 480}, {480, 480}}},
    {{{1280, 960}, {720, 960}, {1280, 720}, {544, 960}, {960, 960}}},
    {{{1280, 1024}, {768, 1024}, {1280, 720}, {576, 1024}, {1024, 1024}}},
    {{{1600, 1200}, {896, 1200}, {1600, 896}, {672, 1200}, {1200, 1200}}},
    {{{1600, 1280}, {960, 1280}, {1600, 896}, {720, 1280}, {1280, 1280}}},
}};

Size2 BaseSize(const ResolutionTable& table, int32_t entry) {
  return table[static_cast<size_t>(std::clamp(entry, 0, kResolutionCount - 1))][0];
}

Size2 SizeForAspect(const ResolutionTable& table, int32_t entry, int32_t aspect) {
  return table[static_cast<size_t>(std::clamp(entry, 0, kResolutionCount - 1))]
              [static_cast<size_t>(std::clamp(aspect, 0, kAspectCount - 1))];
}

namespace {

// The quotient is 16.16 and truncated: 1280 over 640 gives 131072.
int32_t Ratio16(int64_t numerator, int64_t denominator) {
  return denominator != 0 ? static_cast<int32_t>(numerator * 65536 / denominator) : 0;
}

}  // namespace

bool IsAdmissible(Size2 base, Size2 limit, bool lacksSmallestSize) {
  if (lacksSmallestSize && base.width == 176) return false;
  // In kResolutions only 1280x960 has this height, so a limit of 1600x1200 rules it out although
  // it would fit, while 1280x1024 stays available.
  if (base.height == 960 && limit.height > 960) return false;
  return base.width <= limit.width && base.height <= limit.height;
}

std::optional<ComputedGeometry> ComputeGeometry(const ResolutionTable& table, const GeometryRequest& request) {
  const Size2 wanted = BaseSize(table, request.sizeEntry);
  int32_t stepsLeft = request.zoomStep;
  std::optional<int32_t> pulledBackZoom;
  int32_t chosen = -1;
  int32_t lastMatch = -1;
  bool binned = false;
  for (int32_t k = 0; k < kResolutionCount && chosen < 0; ++k) {
    const Size2 sensor = BaseSize(table, k);
    if (!IsAdmissible(sensor, request.limit, request.lacksSmallestSize) || wanted.width == 0 || wanted.height == 0) continue;
    const int32_t q = std::min(sensor.width / wanted.width, sensor.height / wanted.height);
    // One matching side is enough: for 640x480, 1280x1024 passes with q = 2 through its width, and
    // 1600x1200 fails on both sides. A sensor size smaller than the wanted one has q = 0 and fails
    // here too.
    if (wanted.width * q != sensor.width && wanted.height * q != sensor.height) continue;
    lastMatch = k;
    // Twice the size offers two zoom steps: the whole frame binned 2x2, then the centre.
    const int32_t steps = q == 2 ? 2 : 1;
    // With 640x480 wanted and a limit of 1280x960, step 0 takes 640x480, step 1 takes 1280x960
    // binned and step 2 takes its centre.
    if (stepsLeft < steps) {
      chosen = k;
      binned = q == 2 && stepsLeft == 0;
    } else {
      stepsLeft -= steps;
    }
  }
  if (lastMatch < 0) return std::nullopt;
  if (chosen < 0) {
    chosen = lastMatch;
    binned = false;
    // In the same example step 3 finds no size left, so the centre of 1280x960 is used and step 2
    // is handed back, if zoomStepCount is at least 3.
    pulledBackZoom = std::clamp(request.zoomStep - 1, 0, std::max(request.zoomStepCount - 1, 0));
  }

  CaptureGeometry g{};
  const Size2 sensor = BaseSize(table, chosen);
  const Size2 output = SizeForAspect(table, request.sizeEntry, request.aspect);
  g.sensorWidth = sensor.width;
  g.sensorHeight = sensor.height;
  g.windowWidth = binned ? 2 * output.width : output.width;
  g.windowHeight = binned ? 2 * output.height : output.height;
  g.windowLeft = (sensor.width - g.windowWidth) >> 1;
  g.windowTop = (sensor.height - g.windowHeight) >> 1;
  if (request.recordedArea) {
    g.cropLeft = request.recordedArea->left;
    g.cropTop = request.recordedArea->top;
    g.cropWidth = request.recordedArea->width;
    g.cropHeight = request.recordedArea->height;
    g.outputWidth = g.cropWidth;
    g.outputHeight = g.cropHeight;
  } else {
    g.cropWidth = g.windowWidth;
    g.cropHeight = g.windowHeight;
    g.outputWidth = binned ? g.windowWidth / 2 : g.windowWidth;
    g.outputHeight = binned ? g.windowHeight / 2 : g.windowHeight;
  }
  // The smaller ratio counts, so an aspect crop alone is no zoom: 352x480 out of 640x480 gives
  // 119156 and 65536, and the factor stays 65536.
  g.zoomFactor = std::min(Ratio16(sensor.width, g.windowWidth), Ratio16(sensor.height, g.windowHeight));

  ComputedGeometry result{g, g, pulledBackZoom};
  const Size2 preview = request.previewLimit;
  const bool largerThanPreview = sensor.width > preview.width || sensor.height > preview.height;
  if (request.photoMode && !request.snapshotRequested && largerThanPreview) {
    // The live picture of a large photo runs at the preview size with the same zoom;
    // WYSIWYG keeps the photo's own geometry where the camera can stream it.
    if (request.wysiwyg && IsAdmissible(wanted, request.largestVideo, request.lacksSmallestSize)) return result;
    const int32_t fx = Ratio16(sensor.width, g.windowWidth);
    const int32_t fy = Ratio16(sensor.height, g.windowHeight);
    CaptureGeometry& a = result.applied;
    a.sensorWidth = preview.width;
    a.sensorHeight = preview.height;
    // For a 1280x720 window of 1280x960 and a 320x240 preview, fy is 87381; that gives 180 rows,
    // which the mask rounds down to 176.
    a.windowWidth = (fx != 0 ? Ratio16(preview.width, fx) : 0) & ~7;
    a.windowHeight = (fy != 0 ? Ratio16(preview.height, fy) : 0) & ~7;
    a.outputWidth = a.windowWidth;
    a.outputHeight = a.windowHeight;
    a.windowLeft = ((preview.width - a.windowWidth) / 2) & ~7;
    a.windowTop = ((preview.height - a.windowHeight) / 2) & ~7;
    a.cropLeft = 0;
    a.cropTop = 0;
    a.cropWidth = a.windowWidth;
    a.cropHeight = a.windowHeight;
  }
  return result;
}

// Only base sizes match; an aspect crop such as 640x352 gives false.
bool IsStreamableSize(const ResolutionTable& table, Size2 size, Size2 largestVideo, bool lacksSmallestSize) {
  for (int32_t k = 0; k < kResolutionCount; ++k) {
    if (BaseSize(table, k) == size) return IsAdmissible(size, largestVideo, lacksSmallestSize);
  }
  return false;
}

}  // namespace vizora

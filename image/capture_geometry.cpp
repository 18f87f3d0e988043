#include "image/capture_geometry.h"

#include <algorithm>
#include <cstdio>

namespace vizora {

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

namespace {

Size2 Base(const ResolutionTable& table, int32_t entry) {
  return table[static_cast<size_t>(std::clamp(entry, 0, kResolutionCount - 1))][0];
}

Size2 ForAspect(const ResolutionTable& table, int32_t entry, int32_t aspect) {
  return table[static_cast<size_t>(std::clamp(entry, 0, kResolutionCount - 1))]
              [static_cast<size_t>(std::clamp(aspect, 0, kAspectCount - 1))];
}

int32_t Ratio16(int64_t numerator, int64_t denominator) {
  return denominator != 0 ? static_cast<int32_t>(numerator * 65536 / denominator) : 0;
}

}  // namespace

bool IsAdmissible(Size2 base, Size2 limit, int32_t modelCode) {
  if (modelCode == 0 && base.width == 176) return false;  // that camera cannot run its smallest size
  if (base.height == 960 && limit.height > 960) return false;
  return base.width <= limit.width && base.height <= limit.height;
}

void UpdateSizeLabels(SizeList& list, const Setting& size, const ResolutionTable& table, int32_t aspect) {
  const int32_t count = std::min<int32_t>(size.count, kResolutionCount);
  for (int32_t i = 0; i < count; ++i) {
    const Size2 crop = ForAspect(table, list.items[static_cast<size_t>(i)].value, aspect);
    std::snprintf(list.labels[static_cast<size_t>(i)].data(), list.labels[0].size(), "%u x %u",
                  static_cast<unsigned>(crop.width), static_cast<unsigned>(crop.height));
  }
}

void BuildSizeList(SizeList& list, Setting& size, const ResolutionTable& table, Size2 limit, Size2 preferred,
                   int32_t modelCode, int32_t aspect) {
  int32_t count = 0;
  int32_t preferredIndex = -1;
  for (int32_t j = 0; j < kResolutionCount; ++j) {
    const Size2 entry = Base(table, j);
    bool listed = false;
    for (int32_t k = 0; k < kResolutionCount && !listed; ++k) {
      const Size2 sensor = Base(table, k);
      if (!IsAdmissible(sensor, limit, modelCode) || entry.width == 0) continue;
      const int32_t q = sensor.width / entry.width;
      listed = entry.width * q == sensor.width && entry.height * q == sensor.height;
    }
    if (!listed) continue;
    if (entry == preferred && preferredIndex < 0) preferredIndex = count;
    list.items[static_cast<size_t>(count)] = SettingItem{list.labels[static_cast<size_t>(count)].data(), j};
    ++count;
  }
  size.count = 0;  // readers on other threads see no list while it changes
  size.items = list.items.data();
  size.defaultIndex = std::max(preferredIndex, 0);
  if (size.current >= count) size.current = -1;
  size.count = count;
  UpdateSizeLabels(list, size, table, aspect);
}

std::optional<ComputedGeometry> ComputeGeometry(const ResolutionTable& table, const GeometryRequest& request,
                                                Setting& zoom) {
  const Size2 wanted = Base(table, request.sizeEntry);
  int32_t stepsLeft = EffectiveIndex(zoom);
  int32_t chosen = -1;
  int32_t lastMatch = -1;
  bool binned = false;
  for (int32_t k = 0; k < kResolutionCount && chosen < 0; ++k) {
    const Size2 sensor = Base(table, k);
    if (!IsAdmissible(sensor, request.limit, request.modelCode) || wanted.width == 0 || wanted.height == 0) continue;
    const int32_t q = std::min(sensor.width / wanted.width, sensor.height / wanted.height);
    if (wanted.width * q != sensor.width && wanted.height * q != sensor.height) continue;
    lastMatch = k;
    // Twice the size offers two zoom steps: the whole frame binned 2x2, then the centre.
    const int32_t steps = q == 2 ? 2 : 1;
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
    const int32_t count = zoom.count;
    zoom.current = std::clamp(EffectiveIndex(zoom) - 1, 0, std::max(count - 1, 0));
  }

  CaptureGeometry g{};
  const Size2 sensor = Base(table, chosen);
  const Size2 output = ForAspect(table, request.sizeEntry, request.aspect);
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
  g.zoomFactor = std::min(Ratio16(sensor.width, g.windowWidth), Ratio16(sensor.height, g.windowHeight));

  ComputedGeometry result{g, g};
  const Size2 preview = request.previewLimit;
  const bool largerThanPreview = sensor.width > preview.width || sensor.height > preview.height;
  if (request.photoMode && !request.snapshotRequested && largerThanPreview) {
    // The live picture of a large photo runs at the preview size with the same zoom;
    // WYSIWYG keeps the photo's own geometry where the camera can stream it.
    if (request.wysiwyg && IsAdmissible(wanted, request.largestVideo, request.modelCode)) return result;
    const int32_t fx = Ratio16(sensor.width, g.windowWidth);
    const int32_t fy = Ratio16(sensor.height, g.windowHeight);
    CaptureGeometry& a = result.applied;
    a.sensorWidth = preview.width;
    a.sensorHeight = preview.height;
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

bool IsStreamableSize(const ResolutionTable& table, Size2 size, Size2 largestVideo, int32_t modelCode) {
  for (int32_t k = 0; k < kResolutionCount; ++k) {
    if (Base(table, k) == size) return IsAdmissible(size, largestVideo, modelCode);
  }
  return false;
}

}  // namespace vizora

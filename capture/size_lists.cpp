/*
 * Works out which table entries a camera can deliver and hands them to a setting as a menu.
 * BuildSizeList picks the entries and calls UpdateSizeLabels, which can also run alone because it
 * rewrites the texts in place.
 */
#include "capture/size_lists.h"

#include <algorithm>
#include <cstdio>

namespace vizora {

void UpdateSizeLabels(SizeList& list, const Setting& size, const ResolutionTable& table, int32_t aspect) {
  const int32_t count = std::min<int32_t>(size.count, kResolutionCount);
  for (int32_t i = 0; i < count; ++i) {
    const Size2 crop = SizeForAspect(table, list.items[static_cast<size_t>(i)].value, aspect);
    std::snprintf(list.labels[static_cast<size_t>(i)].data(), list.labels[0].size(), "%u x %u",
                  static_cast<unsigned>(crop.width), static_cast<unsigned>(crop.height));
  }
}

void BuildSizeList(SizeList& list, Setting& size, const ResolutionTable& table, Size2 limit, Size2 preferred,
                   bool lacksSmallestSize, int32_t aspect) {
  int32_t count = 0;
  int32_t preferredIndex = -1;
  for (int32_t j = 0; j < kResolutionCount; ++j) {
    const Size2 entry = BaseSize(table, j);
    bool listed = false;
    for (int32_t k = 0; k < kResolutionCount && !listed; ++k) {
      const Size2 sensor = BaseSize(table, k);
      if (!IsAdmissible(sensor, limit, lacksSmallestSize) || entry.width == 0) continue;
      // With sensor 1280 x 960, entry 640 x 480 gives q = 2 and both products match; entry 640 x
      // 360 fails, as 360 * 2 is 720.
      const int32_t q = sensor.width / entry.width;
      listed = entry.width * q == sensor.width && entry.height * q == sensor.height;
    }
    if (!listed) continue;
    if (entry == preferred && preferredIndex < 0) preferredIndex = count;
    // The text pointer leads into this list's own storage, so the list must stay in place while
    // the setting uses it.
    list.items[static_cast<size_t>(count)] = SettingItem{list.labels[static_cast<size_t>(count)].data(), j};
    ++count;
  }
  size.count = 0;  // readers on other threads see no list while it changes
  size.items = list.items.data();
  size.defaultIndex = std::max(preferredIndex, 0);
  if (size.current >= count) size.current = -1;
  size.count = count;
  // Must follow the new count, which bounds the labelling loop.
  UpdateSizeLabels(list, size, table, aspect);
}

}  // namespace vizora

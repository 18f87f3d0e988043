#pragma once
// The choices of the photo and video "Size" settings: the resolution table entries a
// camera can deliver under its device limit, labelled for the aspect in force.

#include <array>
#include <cstdint>

#include "core/model/setting.h"
#include "image/capture_geometry.h"

namespace vizora {

// The choices of a "Size" setting: resolution entry numbers with their labels.
struct SizeList {
  std::array<SettingItem, kResolutionCount> items{};
  std::array<std::array<char, 16>, kResolutionCount> labels{};
};

// Lists every entry that some admissible sensor size is a whole multiple of, and makes
// `preferred` the default when it is listed. A menu must not be drawn from the list
// while it changes (the camera controller holds the menu drawing lock).
void BuildSizeList(SizeList& list, Setting& size, const ResolutionTable& table, Size2 limit, Size2 preferred,
                   bool lacksSmallestSize, int32_t aspect);
// Labels "W x H" for the aspect in force.
void UpdateSizeLabels(SizeList& list, const Setting& size, const ResolutionTable& table, int32_t aspect);

}  // namespace vizora

#include "capture/size_lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace vizora {
namespace {

TEST(SizeList, ListsWholeMultiplesOfAdmissibleSizesWithTheirLabels) {
  SizeList list;
  Setting size;
  size.current = 7;  // saved from a device with more sizes
  BuildSizeList(list, size, kResolutions, {640, 480}, {640, 480}, false, 0);
  ASSERT_EQ(size.count, 4);  // every admissible size lists itself
  EXPECT_EQ(size.current, -1);
  EXPECT_STREQ(size.items.load()[EffectiveIndex(size)].label, "640 x 480");
  UpdateSizeLabels(list, size, kResolutions, 4);
  EXPECT_STREQ(size.items.load()[0].label, "144 x 144");
}

TEST(SizeList, AdmissibleSizesFollowTheDeviceLimits) {
  struct Case {
    Size2 limit;
    bool lacksSmallestSize;
    std::vector<int32_t> entries;
  };
  const Case cases[] = {
      {{352, 288}, false, {0, 1, 2}},             // the front sensor's limit
      {{352, 288}, true, {0, 1, 2}},              // without 176x144 it still lists it through 352x288
      {{320, 240}, true, {1}},                    // ... but not without that one
      {{1280, 1024}, false, {0, 1, 2, 3, 5}},     // 1280x960 is not used above 960 rows
      {{1600, 1200}, false, {0, 1, 2, 3, 5, 6}},  // nor listed: no larger size is a multiple of it
  };
  for (const Case& c : cases) {
    SizeList list;
    Setting size;
    BuildSizeList(list, size, kResolutions, c.limit, {352, 288}, c.lacksSmallestSize, 0);
    std::vector<int32_t> entries;
    for (int32_t i = 0; i < size.count; ++i) entries.push_back(size.items.load()[i].value);
    EXPECT_EQ(entries, c.entries) << c.limit.width << "x" << c.limit.height << (c.lacksSmallestSize ? " without the smallest" : "");
  }
}

}  // namespace
}  // namespace vizora

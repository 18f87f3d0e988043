/*
 * Checks the mapping from SDL key codes to the program's virtual keys in the four screen
 * orientations. ActiveList builds the key list expected for an orientation from the default lists,
 * and the parameterised test compares VirtualKeyFor with it. Keys outside that list are checked
 * against a fixed table that must hold in every orientation.
 */
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <utility>

#include "platform/key_map.h"
#include "platform/virtual_keys.h"

namespace vizora::platform {
namespace {

// The list the program holds for an orientation: portrait or landscape, with the
// pairs exchanged in the two reversed orientations.
KeyList ActiveList(int orientation) {
  KeyList list = DefaultKeyList(orientation == 1 || orientation == 3 ? KeyListKind::kPortrait
                                                                      : KeyListKind::kLandscape);
  if (orientation == 2 || orientation == 3) {
    // Only orientations 2 and 3 come here. For orientation 2, a landscape one, the up arrow must
    // give the code that the default landscape list holds for down, and Tab the code it holds for
    // b. The start key has no partner and stays.
    std::swap(list.up, list.down);
    std::swap(list.left, list.right);
    std::swap(list.a, list.b);
  }
  return list;
}

class KeysInEveryOrientation : public testing::TestWithParam<int> {};

TEST_P(KeysInEveryOrientation, KeyboardKeysActAsTheUserSeesThem) {
  const int orientation = GetParam();
  const KeyList active = ActiveList(orientation);
  EXPECT_EQ(VirtualKeyFor(SDLK_UP, orientation), active.up);
  EXPECT_EQ(VirtualKeyFor(SDLK_DOWN, orientation), active.down);
  EXPECT_EQ(VirtualKeyFor(SDLK_LEFT, orientation), active.left);
  EXPECT_EQ(VirtualKeyFor(SDLK_RIGHT, orientation), active.right);
  EXPECT_EQ(VirtualKeyFor(SDLK_TAB, orientation), active.a);
  EXPECT_EQ(VirtualKeyFor(SDLK_BACKSPACE, orientation), active.b);
  EXPECT_EQ(VirtualKeyFor(SDLK_RETURN, orientation), active.start);
}

INSTANTIATE_TEST_SUITE_P(Orientations, KeysInEveryOrientation, testing::Values(0, 1, 2, 3));

TEST(VirtualKeyFor, OtherKeysKeepTheirCodeInEveryOrientation) {
  // Digits map to their character codes, and the keypad shares them with the top row: keypad 7
  // gives 55. A letter has no virtual key and gives 0.
  const std::pair<int32_t, int32_t> cases[] = {
      {SDLK_ESCAPE, vk::kEscape}, {SDLK_F3, vk::kGreen},   {SDLK_F4, vk::kRed},     {SDLK_F6, vk::kVolumeUp},
      {SDLK_F7, vk::kVolumeDown}, {SDLK_F8, vk::kStar},    {SDLK_F9, vk::kSharp},   {SDLK_F1, vk::kProg1},
      {SDLK_F2, vk::kProg2},      {SDLK_SPACE, vk::kProg3}, {SDLK_F5, vk::kProg4},  {SDLK_0, 48},
      {SDLK_9, 57},               {SDLK_KP_0, 48},         {SDLK_KP_7, 55},         {SDLK_a, 0},
  };
  for (int orientation = 0; orientation < 4; ++orientation) {
    for (const auto& [sdlKey, code] : cases) EXPECT_EQ(VirtualKeyFor(sdlKey, orientation), code) << sdlKey;
  }
}

}  // namespace
}  // namespace vizora::platform

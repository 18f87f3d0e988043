#pragma once
// The key codes the program works with: the virtual-key codes of the handhelds
// Vizora comes from, which the key bindings stored in the settings hold.

#include <cstdint>

namespace vizora::platform::vk {

inline constexpr int32_t kBack = 8;        // B key (Backspace)
inline constexpr int32_t kTab = 9;         // A key, opens the menu (Tab)
inline constexpr int32_t kReturn = 13;     // Action key (Enter)
inline constexpr int32_t kEscape = 27;     // "Back"
inline constexpr int32_t kLeft = 37;
inline constexpr int32_t kUp = 38;
inline constexpr int32_t kRight = 39;
inline constexpr int32_t kDown = 40;
inline constexpr int32_t kDigit0 = 48;     // '0' .. '9' are 48 .. 57
inline constexpr int32_t kGreen = 114;     // talk key (F3)
inline constexpr int32_t kRed = 115;       // end key (F4)
inline constexpr int32_t kVolumeUp = 117;  // F6
inline constexpr int32_t kVolumeDown = 118;// F7
inline constexpr int32_t kStar = 119;      // F8
inline constexpr int32_t kSharp = 120;     // F9
inline constexpr int32_t kProg1 = 193;     // application keys 1..4
inline constexpr int32_t kProg2 = 194;
inline constexpr int32_t kProg3 = 195;
inline constexpr int32_t kProg4 = 196;

}  // namespace vizora::platform::vk

#pragma once
// Where the capture actions stand. The user-interface thread moves it; the capture
// thread reads it once per frame.

#include <cstdint>

namespace vizora {

enum class CaptureState : int32_t { kIdle = 0, kChoosing = 1, kCapturing = 2, kAbout = 3 };

}  // namespace vizora

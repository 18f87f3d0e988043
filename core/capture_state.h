#pragma once
// Where the capture actions stand. The user-interface thread moves it; the capture
// thread reads it once per frame.

#include <atomic>
#include <cstdint>

namespace vizora {

enum class CaptureState : int32_t { kIdle = 0, kChoosing = 1, kCapturing = 2, kAbout = 3 };

inline std::atomic<CaptureState>& CurrentCaptureState() {
  static std::atomic<CaptureState> state{CaptureState::kIdle};
  return state;
}

}  // namespace vizora

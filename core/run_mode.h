#pragma once
// Whether this run records the screen ("Trovix mode", command line "1") or the camera.
// Decided once at start-up, before any other thread exists; read everywhere.

#include <atomic>

namespace vizora {

inline std::atomic<bool>& TrovixModeFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

inline bool TrovixMode() { return TrovixModeFlag().load(std::memory_order_relaxed); }
inline void SetTrovixMode(bool on) { TrovixModeFlag().store(on, std::memory_order_relaxed); }

}  // namespace vizora

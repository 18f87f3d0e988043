#pragma once
// What the frame pipeline keeps between frames and shares with the user-interface
// thread: the frame's time and the state and mode it was taken in, whether the window
// may be drawn on and what it shows, and the keys in force for the orientation.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/key_map.h"

namespace vizora {

namespace platform {
class Display;
}

enum DisplayMode : int32_t {
  kDisplayBlack = 0,        // the screen is cleared every frame (window in the background)
  kDisplayLive = 1,         // the live picture
  kDisplayOverlayOnly = 2,  // black with the status overlay (recording the screen)
};

struct RendererState {
  std::atomic<uint32_t> frameTick{0};       // when the current frame arrived
  std::atomic<uint32_t> conversionTime{0};  // ms from arrival to the end of the conversion
  std::atomic<int32_t> modeSnapshot{0};     // capture mode of the current frame
  std::atomic<int32_t> stateSnapshot{0};    // capture state of the current frame
  std::atomic<bool> stateChanged{false};
  uint32_t lastKeepAliveTick = 0;           // capture thread only
  std::atomic<bool> screenOwned{false};     // the window has the user's attention
  std::atomic<int32_t> displayMode{kDisplayLive};
  // The window drawn on; none until it is open.
  std::atomic<platform::Display*> screen{nullptr};
  // Held while the overlay is drawn and the screen written, and while the text area or
  // a menu's size list changes: a frame that finds it taken skips its drawing instead
  // of waiting.
  std::mutex overlayLock;

  // The device's key lists, and the one in force for the orientation (user-interface
  // thread only).
  platform::KeyList portraitKeys{};
  platform::KeyList landscapeKeys{};
  platform::KeyList activeKeys{};
};

}  // namespace vizora

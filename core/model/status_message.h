#pragma once
// A short message at the bottom of the screen ("Exposure Locked", "Not enough
// memory"), set by the input handling and the capture actions and drawn by the
// overlay on the capture thread.

#include <atomic>
#include <cstdint>

namespace vizora {

struct StatusMessage {
  std::atomic<const char*> text{nullptr};  // a text that lives for the whole run; null: none
  std::atomic<uint32_t> start{0};          // frame time when it was set
  std::atomic<uint32_t> duration{0};       // ms; 0 keeps it until it is replaced
  std::atomic<bool> startsWhenDrawn{false};  // the time counts from the first frame that shows it
  // A state that lasts ("No camera"): shown while nothing is captured and no other
  // message is, until it is cleared. Lives for the whole run; null: none.
  std::atomic<const char*> standing{nullptr};
};

// `text` must live for the whole run (the overlay keeps the pointer).
inline void ShowStatusMessage(StatusMessage& message, const char* text, uint32_t frameTick, uint32_t durationMs) {
  message.startsWhenDrawn = false;
  message.start = frameTick;
  message.duration = durationMs;
  message.text = text;
}

// For a message set before the picture runs (at start-up): its time counts from the
// first frame that shows it, so a slow start does not use it up unseen.
inline void ShowStatusMessageWhenDrawn(StatusMessage& message, const char* text, uint32_t durationMs) {
  message.duration = durationMs;
  message.startsWhenDrawn = true;
  message.text = text;
}

}  // namespace vizora

#pragma once
// A signal that threads wait on: the capture threads' run/pause/exit handshake,
// the snapshot handshake and the webcam sender's wake-up all meet through it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vizora::platform {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class Event {
 public:
  // Manual: stays set until Reset, releasing every waiter. Auto: each Set releases
  // exactly one Wait, and that Wait clears it again.
  enum class Mode { kManualReset, kAutoReset };

  explicit Event(Mode mode, bool initiallySet = false) : mode_(mode), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was set within the time (kWaitForever: no limit).
  bool Wait(uint32_t timeoutMs);
  bool IsSet() const;

 private:
  const Mode mode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
};

}  // namespace vizora::platform

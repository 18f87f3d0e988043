/*
 * Keeps the signal as a flag under a mutex, so a Set that comes before the Wait is not lost. In
 * auto mode, two Sets with no Wait between them release one Wait.
 */
#include "platform/event.h"

#include <chrono>

namespace vizora::platform {

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  if (mode_ == Mode::kManualReset) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto isSet = [this] { return set_; };
  if (timeoutMs == kWaitForever) {
    changed_.wait(lock, isSet);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return false;
  }
  // Cleared under the same lock that saw it set, so no second waiter can take this Set too.
  if (mode_ == Mode::kAutoReset) set_ = false;
  return true;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

}  // namespace vizora::platform

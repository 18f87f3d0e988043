#pragma once
// Short sounds (the shutter click) played without waiting for them to end. The audio
// device is opened on the first sound; without one the program stays silent, and
// says why once.

#include <cstdint>
#include <mutex>
#include <span>

namespace vizora::platform {

class SoundPlayer {
 public:
  SoundPlayer() = default;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;
  ~SoundPlayer();

  // Queues a WAV clip and returns at once; true when it was queued. Every clip must
  // have the sample format of the first one played. Any thread.
  bool Play(std::span<const uint8_t> wav);

 private:
  enum class State { kUnopened, kOpen, kSilent };
  bool OpenDevice(const void* clipSpec);
  void GoSilent(const char* cause, const char* detail);

  std::mutex mutex_;
  State state_ = State::kUnopened;
  bool subsystemStarted_ = false;
  uint32_t device_ = 0;
  int32_t frequency_ = 0;
  uint16_t format_ = 0;
  uint8_t channels_ = 0;
};

// The program's player.
void PlaySoundClip(std::span<const uint8_t> wav);

}  // namespace vizora::platform

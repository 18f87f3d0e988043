#pragma once
// A short sound (the shutter click) played without waiting for it to end. The clip is
// loaded and the audio device opened once, at start-up on the user-interface thread;
// playing only queues the samples, so any thread may do it. Without a sound device
// the program stays silent, and says why once.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace vizora::platform {

class SoundPlayer {
 public:
  SoundPlayer() = default;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;
  ~SoundPlayer() { Close(); }

  // Loads a WAV clip and opens an audio device for its sample format; false, with the
  // cause printed, when there is no sound.
  bool Open(std::span<const uint8_t> wav);
  // Queues the clip and returns at once; false when the player is not open.
  bool Play();
  void Close();

 private:
  std::mutex mutex_;
  bool subsystemStarted_ = false;
  uint32_t device_ = 0;
  std::vector<uint8_t> samples_;
};

}  // namespace vizora::platform

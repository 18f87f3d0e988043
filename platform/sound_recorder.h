#pragma once
// The desktop's default recording device through SDL's audio capture (PipeWire,
// PulseAudio or ALSA underneath), in the movie's fixed format: SDL converts when the
// device records another rate or format. Without a recording device the movie is
// silent, and the cause is printed once.

#include <mutex>
#include <string>

#include "platform/sound_input.h"

namespace vizora::platform {

class SoundRecorder final : public SoundInput {
 public:
  SoundRecorder() = default;
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;
  ~SoundRecorder() override { Close(); }

  bool Open(uint32_t samplesPerDelivery, SoundSink sink, void* context) override;
  bool Start() override;
  void Close() override;
  bool Lost() const override;

 private:
  static void Deliver(void* self, uint8_t* samples, int bytes);
  void CloseLocked();
  void SayNoSound(const char* cause);

  mutable std::mutex mutex_;
  bool subsystemStarted_ = false;
  uint32_t device_ = 0;
  SoundSink sink_ = nullptr;
  void* context_ = nullptr;
  std::string lastCause_;  // a machine without a microphone says so once, not per movie
};

}  // namespace vizora::platform

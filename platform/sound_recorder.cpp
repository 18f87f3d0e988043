/*
 * Records through SDL in the fixed movie format. Open leaves the device paused, Start lets it run,
 * and SDL's thread then calls Deliver, which passes the samples to the sink until CloseLocked ends
 * it. mutex_ serialises the public methods, but Deliver must not take it: CloseLocked holds it
 * while waiting for that same thread. For the same reason the sink must not call back into the
 * recorder.
 */
#include "platform/sound_recorder.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace vizora::platform {

void SoundRecorder::SayNoSound(const char* cause) {
  if (lastCause_ == cause) return;
  lastCause_ = cause;
  std::fprintf(stderr, "vizora: no sound recording: %s\n", cause);
}

bool SoundRecorder::Open(uint32_t samplesPerDelivery, SoundSink sink, void* context) {
  std::lock_guard lock(mutex_);
  CloseLocked();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SayNoSound(SDL_GetError());
    return false;
  }
  subsystemStarted_ = true;
  // Set before the device's thread exists, so it only ever reads them.
  sink_ = sink;
  context_ = context;

  SDL_AudioSpec wanted{};
  wanted.freq = kSamplesPerSecond;
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 1;
  // The field has 16 bits: without the clamp 70000 would wrap to 4464.
  wanted.samples = static_cast<Uint16>(std::clamp<uint32_t>(samplesPerDelivery, 1, 0xFFFF));
  wanted.callback = &SoundRecorder::Deliver;
  wanted.userdata = this;
  // No changes allowed: SDL converts whatever the device records into this format.
  device_ = SDL_OpenAudioDevice(nullptr, 1, &wanted, nullptr, 0);
  if (device_ == 0) {
    SayNoSound(SDL_GetError());
    CloseLocked();
    return false;
  }
  return true;
}

bool SoundRecorder::Start() {
  std::lock_guard lock(mutex_);
  if (device_ == 0) return false;
  SDL_PauseAudioDevice(device_, 0);
  // SDL_PauseAudioDevice returns nothing, so the status tells whether the device runs.
  if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
    SayNoSound("the recording device did not start");
    return false;
  }
  // After a good start the same cause may be printed again.
  lastCause_.clear();
  return true;
}

void SoundRecorder::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void SoundRecorder::CloseLocked() {
  // Closing waits for the device's thread, and with it for a delivery in progress.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (subsystemStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystemStarted_ = false;
}

bool SoundRecorder::Lost() const {
  std::lock_guard lock(mutex_);
  // A paused or closed device does not count as lost.
  return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SoundRecorder::Deliver(void* self, uint8_t* samples, int bytes) {
  auto* recorder = static_cast<SoundRecorder*>(self);
  if (bytes > 0) recorder->sink_(recorder->context_, samples, static_cast<size_t>(bytes));
}

}  // namespace vizora::platform

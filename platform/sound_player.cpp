#include "platform/sound_player.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace vizora::platform {
namespace {

// A click is over in a fraction of a second; more than this much waiting in the
// queue means earlier clicks are still stuck there, and a new one should not wait
// behind them.
constexpr uint32_t kMaxQueuedBytes = 64 * 1024;

void SayNoSound(const char* cause) { std::fprintf(stderr, "vizora: no sound: %s\n", cause); }

}  // namespace

bool SoundPlayer::Open(std::span<const uint8_t> wav) {
  std::lock_guard lock(mutex_);
  if (device_ != 0) return true;
  SDL_AudioSpec spec{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  SDL_RWops* source = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
  if (source == nullptr || SDL_LoadWAV_RW(source, 1, &spec, &samples, &length) == nullptr) {
    SayNoSound(SDL_GetError());
    return false;
  }
  samples_.assign(samples, samples + length);
  SDL_FreeWAV(samples);

  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SayNoSound(SDL_GetError());
    return false;
  }
  subsystemStarted_ = true;
  // The disk driver "plays" into a file in the working folder; a camera must not
  // leave such files behind.
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && std::strcmp(driver, "disk") == 0) {
    SayNoSound("the audio driver \"disk\" would write a file");
  } else {
    device_ = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (device_ == 0) SayNoSound(SDL_GetError());
  }
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemStarted_ = false;
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

bool SoundPlayer::Play() {
  std::lock_guard lock(mutex_);
  if (device_ == 0) return false;
  if (SDL_GetQueuedAudioSize(device_) > kMaxQueuedBytes) SDL_ClearQueuedAudio(device_);
  return SDL_QueueAudio(device_, samples_.data(), static_cast<Uint32>(samples_.size())) == 0;
}

void SoundPlayer::Close() {
  std::lock_guard lock(mutex_);
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (subsystemStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystemStarted_ = false;
}

}  // namespace vizora::platform

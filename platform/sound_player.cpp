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

struct LoadedClip {
  SDL_AudioSpec spec{};
  Uint8* samples = nullptr;
  Uint32 length = 0;
  ~LoadedClip() {
    if (samples != nullptr) SDL_FreeWAV(samples);
  }
};

}  // namespace

SoundPlayer::~SoundPlayer() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystemStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundPlayer::GoSilent(const char* cause, const char* detail) {
  std::fprintf(stderr, "vizora: %s: %s\n", cause, detail);
  state_ = State::kSilent;
}

bool SoundPlayer::OpenDevice(const void* clipSpec) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    GoSilent("no sound", SDL_GetError());
    return false;
  }
  subsystemStarted_ = true;
  // The disk driver "plays" into a file in the working folder; a camera must not
  // leave such files behind.
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && std::strcmp(driver, "disk") == 0) {
    GoSilent("no sound", "the audio driver \"disk\" would write a file");
    return false;
  }
  const auto& wanted = *static_cast<const SDL_AudioSpec*>(clipSpec);
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device_ == 0) {
    GoSilent("no sound", SDL_GetError());
    return false;
  }
  frequency_ = wanted.freq;
  format_ = wanted.format;
  channels_ = wanted.channels;
  SDL_PauseAudioDevice(device_, 0);
  state_ = State::kOpen;
  return true;
}

bool SoundPlayer::Play(std::span<const uint8_t> wav) {
  std::lock_guard lock(mutex_);
  if (state_ == State::kSilent) return false;
  LoadedClip clip;
  SDL_RWops* source = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
  if (source == nullptr || SDL_LoadWAV_RW(source, 1, &clip.spec, &clip.samples, &clip.length) == nullptr) {
    GoSilent("cannot play a sound", SDL_GetError());
    return false;
  }
  if (state_ == State::kUnopened && !OpenDevice(&clip.spec)) return false;
  if (clip.spec.freq != frequency_ || clip.spec.format != format_ || clip.spec.channels != channels_) {
    GoSilent("cannot play a sound", "its sample format differs from the first sound's");
    return false;
  }
  if (SDL_GetQueuedAudioSize(device_) > kMaxQueuedBytes) SDL_ClearQueuedAudio(device_);
  if (SDL_QueueAudio(device_, clip.samples, clip.length) != 0) {
    GoSilent("cannot play a sound", SDL_GetError());
    return false;
  }
  return true;
}

void PlaySoundClip(std::span<const uint8_t> wav) {
  static SoundPlayer player;
  player.Play(wav);
}

}  // namespace vizora::platform

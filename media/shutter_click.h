#pragma once
// The click played as a photo is taken: a WAV file built into the program, and the
// player that start-up opens for it.

#include <cstdint>
#include <span>

#include "platform/sound_player.h"

namespace vizora {

std::span<const uint8_t> ShutterClickWav();
platform::SoundPlayer& ShutterClickPlayer();

}  // namespace vizora

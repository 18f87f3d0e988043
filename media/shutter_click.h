#pragma once
// The click played as a photo is taken: a WAV file built into the program.

#include <cstdint>
#include <span>

namespace vizora {

std::span<const uint8_t> ShutterClickWav();

}  // namespace vizora

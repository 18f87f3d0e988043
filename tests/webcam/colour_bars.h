#pragma once
// A known picture for the stream tests: eight vertical bars of saturated colours,
// encoded as JFIF by libjpeg-turbo, as Vizora's encoders would (SOI, then APP0).

#include <array>
#include <cstdint>
#include <vector>

namespace vizora::testing {

struct Rgb {
  int r, g, b;
};

inline constexpr std::array<Rgb, 8> kBarColours{{{255, 255, 255},
                                                 {255, 255, 0},
                                                 {0, 255, 255},
                                                 {0, 255, 0},
                                                 {255, 0, 255},
                                                 {255, 0, 0},
                                                 {0, 0, 255},
                                                 {0, 0, 0}}};

std::vector<uint8_t> ColourBarsJpeg(int width, int height, int quality = 90);
// Random pixels: the largest stream a picture size gives.
std::vector<uint8_t> NoiseJpeg(int width, int height, uint32_t seed, int quality = 95);

// The stream in a packet buffer as the frame consumer leaves it: JPEG at offset 32,
// fields written over its first 8 bytes.
std::vector<uint8_t> PacketOf(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t tick = 1234);

// Decodes to RGB; empty when the stream does not decode.
std::vector<uint8_t> DecodeToRgb(const std::vector<uint8_t>& jpeg, int& width, int& height);

// True when the pixel at the centre of every bar is within `tolerance` of its colour.
bool ShowsColourBars(const uint8_t* rgb, int width, int height, int stride, int tolerance = 24);
// Vizora's own test picture: the same bars in the opposite order (black on the left),
// in the studio range of a camera (16 to 235).
bool ShowsTestPicture(const uint8_t* rgb, int width, int height, int stride, int tolerance = 24);

}  // namespace vizora::testing

/*
 * Makes JPEG pictures of known content, wraps them in packets and checks RGB pixels against the
 * bars. The bar and noise makers each fill a packed RGB buffer and share Encode. The two checks
 * share ShowsBars, which looks at one pixel per bar in the middle row; a buffer from DecodeToRgb
 * has no row padding, so its stride is width * 3.
 */
#include "colour_bars.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>

#include "webcam/webcam_protocol.h"

namespace vizora::testing {

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
  tjhandle encoder = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
  // TurboJPEG allocated this buffer, as out started null, so the bytes are copied into a vector
  // before tjFree releases it.
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  return jpeg;
}

}  // namespace

std::vector<uint8_t> ColourBarsJpeg(int width, int height, int quality) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At width 640 a bar is 80 pixels wide: x = 79 gives bar 0, x = 80 bar 1 and x = 639 bar 7.
      // As x stays below width, the index cannot reach 8.
      const Rgb& colour = kBarColours[static_cast<size_t>(x * 8 / width)];
      uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = static_cast<uint8_t>(colour.r);
      pixel[1] = static_cast<uint8_t>(colour.g);
      pixel[2] = static_cast<uint8_t>(colour.b);
    }
  }
  return Encode(rgb, width, height, quality);
}

std::vector<uint8_t> NoiseJpeg(int width, int height, uint32_t seed, int quality) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : rgb) {
    // A linear congruential generator modulo 2^32, so a seed gives the same picture on every run.
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return Encode(rgb, width, height, quality);
}

std::vector<uint8_t> PacketOf(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t tick) {
  std::vector<uint8_t> packet(kPacketHeaderSize + jpeg.size());
  // The copy has to come before the fields are written, or the JPEG's first bytes would replace
  // the last of the fields.
  std::memcpy(packet.data() + kPacketHeaderSize, jpeg.data(), jpeg.size());
  WritePacketFields(packet.data(), {static_cast<uint32_t>(jpeg.size()), tick, width, height, 0});
  return packet;
}

std::vector<uint8_t> DecodeToRgb(const std::vector<uint8_t>& jpeg, int& width, int& height) {
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  std::vector<uint8_t> rgb;
  auto* data = const_cast<unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(decoder, data, jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
    rgb.resize(static_cast<size_t>(width) * height * 3);
    // When only this step fails, width and height are already set from the header, so the empty
    // vector is the sign of failure, not the sizes.
    if (tjDecompress2(decoder, data, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) != 0) rgb.clear();
  }
  tjDestroy(decoder);
  return rgb;
}

namespace {

bool ShowsBars(const uint8_t* rgb, int width, int height, int stride, int tolerance, bool testPicture) {
  // Full-range 0 and 255 in the studio range.
  const auto studio = [](int value) { return 16 + value * 219 / 255; };
  for (int bar = 0; bar < 8; ++bar) {
    // The centre of the bar, away from the edges where JPEG compression mixes neighbouring
    // colours. At width 640 the samples lie at x = 40, 120 and so on up to 600.
    const int x = (2 * bar + 1) * width / 16;
    const uint8_t* pixel = rgb + static_cast<size_t>(height / 2) * stride + static_cast<size_t>(x) * 3;
    // In the test picture bar 0 is compared with entry 7, black, and bar 7 with entry 0, white.
    Rgb want = kBarColours[static_cast<size_t>(testPicture ? 7 - bar : bar)];
    if (testPicture) want = {studio(want.r), studio(want.g), studio(want.b)};
    if (std::abs(pixel[0] - want.r) > tolerance || std::abs(pixel[1] - want.g) > tolerance ||
        std::abs(pixel[2] - want.b) > tolerance) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ShowsColourBars(const uint8_t* rgb, int width, int height, int stride, int tolerance) {
  return ShowsBars(rgb, width, height, stride, tolerance, false);
}

bool ShowsTestPicture(const uint8_t* rgb, int width, int height, int stride, int tolerance) {
  return ShowsBars(rgb, width, height, stride, tolerance, true);
}

}  // namespace vizora::testing

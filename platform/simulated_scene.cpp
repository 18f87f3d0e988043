/*
 * Produces the simulated camera's frames. Render holds mutex_ for the whole call, rebuilds the
 * cached window through MakeWindow when the requested one differs, copies the cache to the caller
 * and paints the marker into that copy. The first rebuild also tries the picture file, so a bad
 * path is reported then and not at construction. While pictureWidth_ stays 0, pixels come from the
 * generated scene.
 */
#include "platform/simulated_scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vizora::platform {

namespace {

constexpr long kLargestPictureSide = 8192;

struct Rgb {
  int r, g, b;
};

// The next number of a PPM header, comments skipped; -1 when there is none.
long PpmNumber(FILE* file) {
  int c = std::fgetc(file);
  while (c == '#' || std::isspace(c)) {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::fgetc(file);
    }
    c = std::fgetc(file);
  }
  long value = 0;
  bool any = false;
  // Stopping above the limit keeps value from overflowing: 123456 ends at 12345, which LoadPicture
  // rejects. The byte after the last digit is consumed too; after the maximum that is the one
  // whitespace before the samples, so the next fread starts on the first sample.
  while (c >= '0' && c <= '9' && value <= kLargestPictureSide) {
    value = value * 10 + (c - '0');
    any = true;
    c = std::fgetc(file);
  }
  return any ? value : -1;
}

// The generated scene at a point of the sensor (u, v in [0, 1)): red grows to the
// right, green downwards, a blue disc right of the middle on a blue wave.
Rgb GeneratedPixel(double u, double v) {
  // Scaling by 4/3 measures dx in sensor heights on a 4:3 sensor, so the disc is round there: at
  // 640 x 480 its radius is 0.25 * 480 = 120 pixels down and 0.1875 * 640 = 120 across.
  const double dx = (u - 0.6) * 4.0 / 3.0;
  const double dy = v - 0.5;
  const bool disc = dx * dx + dy * dy < 0.25 * 0.25;
  return {static_cast<int>(255 * u), static_cast<int>(255 * v),
          disc ? 230 : static_cast<int>(128 + 100 * std::sin(u * 20.0))};
}

// Full-range BT.601, as JPEG files and the live picture read the camera's samples.
uint8_t Luma(const Rgb& p) { return static_cast<uint8_t>((77 * p.r + 150 * p.g + 29 * p.b + 128) >> 8); }
// The weights sum to 0, so any grey gives 128. Pure blue gives (128 * 255 + 128) >> 8 = 128, plus
// 128 is 256, which without the clamp would wrap to 0.
uint8_t BlueDifference(const Rgb& p) {
  return static_cast<uint8_t>(std::clamp(((-43 * p.r - 85 * p.g + 128 * p.b + 128) >> 8) + 128, 0, 255));
}
uint8_t RedDifference(const Rgb& p) {
  return static_cast<uint8_t>(std::clamp(((128 * p.r - 107 * p.g - 21 * p.b + 128) >> 8) + 128, 0, 255));
}

void DrawMarker(uint8_t* frame, uint32_t width, uint32_t height, uint64_t number) {
  // An even width covers whole Cb/Cr pairs, so grey replaces both colour samples of a pair. At 640
  // x 480 the area is 80 x 60 and the square 30, its left edge stepping 0, 6, 14 and so on up to
  // 50.
  const uint32_t areaWidth = (width / kSceneMarkerDivisor) & ~1u;
  const uint32_t areaHeight = height / kSceneMarkerDivisor;
  const uint32_t side = (areaHeight / 2) & ~1u;
  // Frames too small for a square with room to move get no marker; the test also keeps areaWidth -
  // side below from wrapping around.
  if (areaWidth < side + 2 || side == 0) return;
  const uint32_t step = static_cast<uint32_t>(number % kSceneMarkerSteps);
  const uint32_t left = (step * (areaWidth - side) / (kSceneMarkerSteps - 1)) & ~1u;
  const uint32_t top = (areaHeight - side) / 2;
  for (uint32_t y = 0; y < areaHeight; ++y) {
    uint8_t* row = frame + size_t{y} * width * 2;
    for (uint32_t x = 0; x < areaWidth; ++x) {
      const bool lit = x >= left && x < left + side && y >= top && y < top + side;
      row[x * 2] = 128;                 // Cb or Cr: grey
      row[x * 2 + 1] = lit ? 235 : 16;  // Y
    }
  }
}

}  // namespace

SimulatedScene::SimulatedScene(std::string picturePath) : path_(std::move(picturePath)) {}

bool SimulatedScene::LoadPicture() {
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "vizora: %s: %s; the simulated camera shows its own scene\n", path_.c_str(),
                 std::strerror(errno));
    return false;
  }
  char magic[2] = {};
  const bool p6 = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'P' && magic[1] == '6';
  const long width = p6 ? PpmNumber(file) : -1;
  const long height = p6 ? PpmNumber(file) : -1;
  const long maximum = p6 ? PpmNumber(file) : -1;
  // The side limit caps the buffer at 8192 * 8192 * 3 bytes, and maximum must be 255 because the
  // samples are used unscaled. Missing numbers arrive as -1 and fail here.
  bool ok = width > 0 && height > 0 && width <= kLargestPictureSide && height <= kLargestPictureSide && maximum == 255;
  if (ok) {
    rgb_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    ok = std::fread(rgb_.data(), 1, rgb_.size(), file) == rgb_.size();
  }
  std::fclose(file);
  if (!ok) {
    std::fprintf(stderr,
                 "vizora: %s: not a binary PPM picture of 8-bit samples; the simulated camera shows its own scene\n",
                 path_.c_str());
    rgb_.clear();
    return false;
  }
  // Set only after a complete read, since a non-zero width makes MakeWindow index rgb_.
  pictureWidth_ = static_cast<uint32_t>(width);
  pictureHeight_ = static_cast<uint32_t>(height);
  return true;
}

void SimulatedScene::MakeWindow(const SceneWindow& window) {
  if (!loaded_) {
    // Set before the attempt, so a file that fails is not opened and reported again at each new
    // window.
    loaded_ = true;
    if (!path_.empty()) LoadPicture();
  }
  made_ = window;
  packed_.assign(size_t{window.width} * window.height * 2, 0);
  const auto pixelAt = [&](uint32_t x, uint32_t y) -> Rgb {
    if (x >= window.sensorWidth || y >= window.sensorHeight) return {0, 0, 0};
    if (pictureWidth_ == 0) {
      return GeneratedPixel((x + 0.5) / window.sensorWidth, (y + 0.5) / window.sensorHeight);
    }
    // Nearest sample of the file's picture stretched over the sensor.
    const size_t px = uint64_t{x} * pictureWidth_ / window.sensorWidth;
    const size_t py = uint64_t{y} * pictureHeight_ / window.sensorHeight;
    const uint8_t* p = &rgb_[(py * pictureWidth_ + px) * 3];
    return {p[0], p[1], p[2]};
  };
  for (uint32_t y = 0; y < window.height; ++y) {
    uint8_t* row = packed_.data() + size_t{y} * window.width * 2;
    for (uint32_t x = 0; x + 1 < window.width; x += 2) {
      const Rgb first = pixelAt(window.left + x, window.top + y);
      const Rgb second = pixelAt(window.left + x + 1, window.top + y);
      const Rgb mean{(first.r + second.r + 1) / 2, (first.g + second.g + 1) / 2, (first.b + second.b + 1) / 2};
      uint8_t* pair = row + size_t{x} * 2;
      pair[0] = BlueDifference(mean);
      pair[1] = Luma(first);
      pair[2] = RedDifference(mean);
      pair[3] = Luma(second);
    }
  }
}

void SimulatedScene::Render(const SceneWindow& window, uint64_t frame, uint8_t* out) {
  std::lock_guard lock(mutex_);
  // made_ is assigned before packed_ is refilled, so the size test catches a rebuild that a failed
  // allocation cut short.
  if (!(window == made_) || packed_.size() != size_t{window.width} * window.height * 2) MakeWindow(window);
  std::memcpy(out, packed_.data(), packed_.size());
  DrawMarker(out, window.width, window.height, frame);
}

}  // namespace vizora::platform

#include "capture/v4l2/format_choice.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>

namespace vizora::v4l2 {

namespace {

// Aspects closer than 1 % count as equal: a camera's 1920 x 1080 is the program's
// 1280 x 720, and cutting a few rows off would only lose picture.
constexpr uint64_t kAspectTolerancePercent = 1;
// Packed frames are preferred unless they reach less than two thirds of the rate
// wanted (USB cameras send large uncompressed frames at a few per second only).
constexpr double kSlowPackedShare = 2.0 / 3.0;
// No camera's frame has a side beyond 16 bits; a driver that names more is broken, and
// the picture rectangle's fields could not hold it.
constexpr uint32_t kLargestSide = 65535;

bool SameAspect(uint64_t width, uint64_t height, uint64_t otherWidth, uint64_t otherHeight) {
  const uint64_t a = width * otherHeight;
  const uint64_t b = height * otherWidth;
  const uint64_t difference = a > b ? a - b : b - a;
  return difference * 100 <= std::max(a, b) * kAspectTolerancePercent;
}

// The centred part of a width x height frame with the sensor's aspect.
PixelRect PictureRect(uint32_t width, uint32_t height, uint32_t sensorWidth, uint32_t sensorHeight) {
  PixelRect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  if (SameAspect(width, height, sensorWidth, sensorHeight)) return rect;
  if (uint64_t{width} * sensorHeight > uint64_t{height} * sensorWidth) {
    // Wider than the sensor: whole rows, the sides cut off.
    rect.width = static_cast<int32_t>((uint64_t{height} * sensorWidth / sensorHeight) & ~uint64_t{1});
    rect.x = ((static_cast<int32_t>(width) - rect.width) / 2) & ~1;
  } else {
    rect.height = static_cast<int32_t>(uint64_t{width} * sensorHeight / sensorWidth);
    rect.y = (static_cast<int32_t>(height) - rect.height) / 2;
  }
  return rect;
}

double Rate(const Fraction& interval) {
  return interval.numerator != 0 ? static_cast<double>(interval.denominator) / interval.numerator : 0.0;
}

double FastestRate(const FormatOffer& offer) {
  double fastest = 0.0;
  for (const Fraction& interval : offer.intervals) fastest = std::max(fastest, Rate(interval));
  return fastest;
}

Fraction NearestInterval(const std::vector<Fraction>& intervals, uint32_t frameIntervalMs) {
  const Fraction* best = nullptr;
  double bestDistance = 0.0;
  for (const Fraction& interval : intervals) {
    if (interval.numerator == 0 || interval.denominator == 0) continue;
    const double distance =
        frameIntervalMs == 0 ? -Rate(interval) : std::abs(Rate(interval) - 1000.0 / frameIntervalMs);
    if (best == nullptr || distance < bestDistance) {
      best = &interval;
      bestDistance = distance;
    }
  }
  return best != nullptr ? *best : Fraction{};
}

// Native order first: UYVY frames can go to the program without being touched.
int PackedPreference(uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_UYVY ? 0 : 1; }

struct SizeCandidate {
  uint32_t width;
  uint32_t height;
  PixelRect picture;
};

// True when `a` serves the sensor size better than `b`.
bool Better(const SizeCandidate& a, const SizeCandidate& b, uint32_t sensorWidth, uint32_t sensorHeight) {
  auto covers = [&](const SizeCandidate& c) {
    return c.picture.width >= static_cast<int32_t>(sensorWidth) &&
           c.picture.height >= static_cast<int32_t>(sensorHeight);
  };
  auto pictureArea = [](const SizeCandidate& c) { return int64_t{c.picture.width} * c.picture.height; };
  auto whole = [](const SizeCandidate& c) {
    return c.picture.width == static_cast<int32_t>(c.width) && c.picture.height == static_cast<int32_t>(c.height);
  };
  if (covers(a) != covers(b)) return covers(a);
  if (pictureArea(a) != pictureArea(b)) {
    // Covering: the least to scale down. Not covering: the least to scale up.
    return covers(a) ? pictureArea(a) < pictureArea(b) : pictureArea(a) > pictureArea(b);
  }
  if (whole(a) != whole(b)) return whole(a);
  return uint64_t{a.width} * a.height < uint64_t{b.width} * b.height;
}

// A range offer as the one size of it that suits the sensor best: the smallest step
// that covers the sensor size, or the largest size when none does.
FormatOffer ResolveRange(const FormatOffer& offer, uint32_t sensorWidth, uint32_t sensorHeight) {
  if (!offer.range) return offer;
  const SizeRange& range = *offer.range;
  // In 64 bits: a driver's steps may be as large as the field allows. A range whose
  // minimum lies above its maximum is broken and stands for its maximum alone.
  auto fit = [](uint64_t wanted, uint64_t minimum, uint64_t maximum, uint64_t step) {
    if (wanted >= maximum || minimum >= maximum) return static_cast<uint32_t>(maximum);
    if (wanted <= minimum) return static_cast<uint32_t>(minimum);
    const uint64_t steps = (wanted - minimum + step - 1) / step;
    return static_cast<uint32_t>(std::min(maximum, minimum + steps * step));
  };
  FormatOffer resolved = offer;
  resolved.width = fit(sensorWidth, range.minimumWidth, offer.width, range.stepWidth);
  resolved.height = fit(sensorHeight, range.minimumHeight, offer.height, range.stepHeight);
  resolved.range.reset();
  return resolved;
}

}  // namespace

bool IsPackedFormat(uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_UYVY; }

bool IsUsableFormat(uint32_t fourcc) {
  return IsPackedFormat(fourcc) || fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

std::optional<FormatChoice> ChooseFormat(std::span<const FormatOffer> offers, uint32_t sensorWidth,
                                         uint32_t sensorHeight, uint32_t frameIntervalMs) {
  if (sensorWidth == 0 || sensorHeight == 0) return std::nullopt;
  std::vector<FormatOffer> resolved;
  resolved.reserve(offers.size());
  for (const FormatOffer& offer : offers) resolved.push_back(ResolveRange(offer, sensorWidth, sensorHeight));

  std::optional<SizeCandidate> size;
  for (const FormatOffer& offer : resolved) {
    if (!IsUsableFormat(offer.fourcc) || offer.width < 2 || offer.height == 0 || offer.width > kLargestSide ||
        offer.height > kLargestSide) {
      continue;
    }
    const SizeCandidate candidate{offer.width, offer.height,
                                  PictureRect(offer.width, offer.height, sensorWidth, sensorHeight)};
    if (candidate.picture.width < 2 || candidate.picture.height < 1) continue;
    if (!size || Better(candidate, *size, sensorWidth, sensorHeight)) size = candidate;
  }
  if (!size) return std::nullopt;

  const FormatOffer* packed = nullptr;
  const FormatOffer* compressed = nullptr;
  for (const FormatOffer& offer : resolved) {
    if (offer.width != size->width || offer.height != size->height || !IsUsableFormat(offer.fourcc)) continue;
    if (IsPackedFormat(offer.fourcc)) {
      if (packed == nullptr || PackedPreference(offer.fourcc) < PackedPreference(packed->fourcc)) packed = &offer;
    } else if (compressed == nullptr) {
      compressed = &offer;
    }
  }
  const FormatOffer* chosen = packed != nullptr ? packed : compressed;
  if (packed != nullptr && compressed != nullptr) {
    const double packedRate = FastestRate(*packed);
    const double compressedRate = FastestRate(*compressed);
    double wanted = compressedRate;
    if (frameIntervalMs != 0) wanted = std::min(wanted, 1000.0 / frameIntervalMs);
    if (packedRate > 0.0 && packedRate < wanted * kSlowPackedShare) chosen = compressed;
  }

  FormatChoice choice;
  choice.fourcc = chosen->fourcc;
  choice.width = chosen->width;
  choice.height = chosen->height;
  choice.interval = NearestInterval(chosen->intervals, frameIntervalMs);
  choice.picture = size->picture;
  return choice;
}

PixelRect WindowInCameraFrame(const FormatChoice& choice, uint32_t sensorWidth, uint32_t sensorHeight,
                              const PixelRect& window) {
  const PixelRect& picture = choice.picture;
  auto scaleX = [&](int64_t x) { return picture.x + x * picture.width / static_cast<int64_t>(sensorWidth); };
  auto scaleY = [&](int64_t y) { return picture.y + y * picture.height / static_cast<int64_t>(sensorHeight); };
  const int64_t frameWidth = choice.width & ~1u;
  const int64_t frameHeight = choice.height;

  int64_t left = scaleX(window.x) & ~int64_t{1};
  int64_t width = (scaleX(int64_t{window.x} + window.width) - left + 1) & ~int64_t{1};
  width = std::clamp<int64_t>(width, 2, frameWidth);
  left = std::clamp<int64_t>(left, 0, frameWidth - width);

  int64_t top = scaleY(window.y);
  int64_t height = scaleY(int64_t{window.y} + window.height) - top;
  height = std::clamp<int64_t>(height, 1, frameHeight);
  top = std::clamp<int64_t>(top, 0, frameHeight - height);
  return PixelRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(width),
                   static_cast<int32_t>(height)};
}

}  // namespace vizora::v4l2

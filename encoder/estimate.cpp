#include "encoder/estimate.h"

#include <cstdint>

namespace ovlenc {

namespace {

float KindFactor(int kind) {
  switch (kind) {
    case 1: return 1.0f;
    case 3: return 2.0f;
    case 4: return 0.67f;
    case 10: return 3.0f;
    default: return 1.4f;  // kinds 2 and 5..9
  }
}

}  // namespace

int32_t SizeEstimate(int quality, int width, int height, int kind, int thumbnailWidth,
                     int thumbnailHeight) {
  const float q = static_cast<float>(quality);
  const float p = -622.60303f * q + 5492.3174f + 38.757160f * q * q - 0.71098059f * q * q * q +
                  0.0042083757f * q * q * q * q;
  const float e = p * static_cast<float>(height) * static_cast<float>(width) * KindFactor(kind) *
                  0.000039457071f;
  // The thumbnail term counts even when thumbnails are off; the record's sizes may
  // then be anything, so the sum is formed in 64 bits and clamped.
  const float picture = 1.25f * e;
  int64_t thumbnailPixels = static_cast<int64_t>(thumbnailWidth) * thumbnailHeight;
  if (thumbnailPixels > INT32_MAX) thumbnailPixels = INT32_MAX;
  if (thumbnailPixels < INT32_MIN) thumbnailPixels = INT32_MIN;
  int64_t total = thumbnailPixels * 3;
  if (picture >= 4.0e9f) {
    total += INT64_C(4000000000);
  } else if (picture > 0.0f) {
    total += static_cast<int64_t>(picture);
  }
  if (total < kMinimumEstimate) return kMinimumEstimate;
  if (total > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(total);
}

}  // namespace ovlenc

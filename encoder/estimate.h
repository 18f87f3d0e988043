// The output size estimate: the buffer size callers allocate, and the capacity
// Encode keeps to.
#pragma once

#include <cstdint>

namespace ovlenc {

// Headers alone take up to about 800 bytes (progressive, colour); below this the
// formula would promise less room than any stream needs.
constexpr int32_t kMinimumEstimate = 4096;

// quality 1..100. Single precision throughout, so that callers sizing buffers from
// the same formula get the same number; clamped to kMinimumEstimate..INT32_MAX.
int32_t SizeEstimate(int quality, int width, int height, int kind, int thumbnailWidth,
                     int thumbnailHeight);

}  // namespace ovlenc

// Quantisation: the quality-scaled tables, their reciprocals, and the block classes
// of adaptive quantisation.
#pragma once

#include <cstdint>

namespace ovlenc {

// Per table (0 luminance, 1 chrominance), natural order. A coefficient x of the
// transform quantises to ±((|x| * reciprocal + 32768) >> 16) with the sign of x, or
// to 0 when 4·|x| is below the threshold of the block's zone: zone 1 below 3·step,
// zone 2 below 4·step (|x| < step); zone 0 has no threshold.
struct QuantSet {
  uint16_t value[2][64];
  uint16_t reciprocal[2][64];
  int16_t threshold[2][3][64];

  // The threshold table of a zone, or null for the plain quantiser.
  const int16_t* Threshold(int table, int zone) const {
    return zone == 0 ? nullptr : threshold[table][zone];
  }
};

// Quality 1..100; a null base table means the typical one.
void BuildQuantSet(int quality, const uint16_t* lumaBase, const uint16_t* chromaBase,
                   QuantSet* set);

// Adaptive quantisation: bright, busy blocks lose their smallest coefficients, where
// the eye misses them least. Returns the zone 0, 1 or 2 from the block's mean and
// variance.
int ClassifyBlock(const uint8_t* src, int pitch);

}  // namespace ovlenc

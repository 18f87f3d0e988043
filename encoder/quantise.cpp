/*
 * Prepares the quantiser tables for a quality setting and sorts 8x8 blocks by brightness and
 * variance. Each table holds steps, their 16-bit reciprocals and three rows of thresholds, one row
 * for each class number that ClassifyBlock can return.
 */
#include "encoder/quantise.h"

#include <array>

#include "encoder/jpeg_standard_tables.h"

namespace ovlenc {

namespace {

// The typical tables widened to the width of the tables a caller may supply instead.
constexpr std::array<uint16_t, 64> Widen(const uint8_t (&table)[64]) {
  std::array<uint16_t, 64> wide{};
  for (int i = 0; i < 64; ++i) wide[i] = table[i];
  return wide;
}
constexpr std::array<uint16_t, 64> kBaseLumaQuant = Widen(jpeg::kLumaQuant);
constexpr std::array<uint16_t, 64> kBaseChromaQuant = Widen(jpeg::kChromaQuant);

// Quality must be 1 to 100, as 0 would divide by zero. A base of 16 becomes 32 at quality 25, 16
// at 50 and 8 at 75.
void BuildTable(int quality, const uint16_t* base, QuantSet* set, int table) {
  // Single precision on purpose: stored streams depend on these exact steps.
  const float scale = quality < 50 ? 50.0f / static_cast<float>(quality)
                                   : static_cast<float>(100 - quality) * 0.02f;
  for (int i = 0; i < 64; ++i) {
    int value = static_cast<int>(static_cast<float>(base[i]) * scale + 0.5f);
    if (value >= 255) value = 255;
    // At quality 100 the scale is 0 and every step ends up here. A step of 2 has the reciprocal
    // 32768, while 1 would give 65536, which does not fit in 16 bits.
    if (value < 2) value = 2;
    set->value[table][i] = static_cast<uint16_t>(value);
    set->reciprocal[table][i] = static_cast<uint16_t>((65536 + value / 2) / value);
    set->threshold[table][0][i] = 0;
    set->threshold[table][1][i] = static_cast<int16_t>(3 * value);
    set->threshold[table][2][i] = static_cast<int16_t>(4 * value);
  }
}

}  // namespace

void BuildQuantSet(int quality, const uint16_t* lumaBase, const uint16_t* chromaBase,
                   QuantSet* set) {
  BuildTable(quality, lumaBase ? lumaBase : kBaseLumaQuant.data(), set, 0);
  BuildTable(quality, chromaBase ? chromaBase : kBaseChromaQuant.data(), set, 1);
}

// Dark blocks are class 0 whatever their variance. Half 135 and half 165 gives mean 150, variance
// 225 and class 1; the same variance at mean 220 gives 2.
int ClassifyBlock(const uint8_t* src, int pitch) {
  int sum = 0;
  int sumOfSquares = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int s = src[y * pitch + x];
      sum += s;
      sumOfSquares += s * s;
    }
  }
  const int mean = sum >> 6;
  const int variance = (sumOfSquares >> 6) - mean * mean;
  if (mean <= 120) return 0;
  if (mean <= 200) {
    if (variance <= 200 || variance == 400) return 0;
    return variance < 400 ? 1 : 2;
  }
  if (variance <= 100) return 0;
  return variance <= 200 ? 1 : 2;
}

}  // namespace ovlenc

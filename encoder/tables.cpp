/*
 * Defines the shared coding tables from the arrays of jpeg_standard. The quantisation tables are
 * copied into 16-bit elements, while the others only refer to their source arrays.
 */
#include "encoder/tables.h"

#include <array>

namespace ovlenc {

namespace {

constexpr std::array<uint16_t, 64> Widen(const uint8_t (&table)[64]) {
  std::array<uint16_t, 64> wide{};
  for (int i = 0; i < 64; ++i) wide[i] = table[i];
  return wide;
}

}  // namespace

const uint8_t (&kZigZag)[64] = kZigZagConstexpr;
const std::array<uint16_t, 64> kBaseLumaQuant = Widen(jpeg_standard::kLumaQuant);
const std::array<uint16_t, 64> kBaseChromaQuant = Widen(jpeg_standard::kChromaQuant);

const DhtTable kDcLuma = {jpeg_standard::kDcLumaBits, jpeg_standard::kDcValues, 12};
const DhtTable kDcChroma = {jpeg_standard::kDcChromaBits, jpeg_standard::kDcValues, 12};
// 162 symbols: 16 zero runs times 10 sizes, plus end of block and the run of sixteen zeros.
const DhtTable kAcLuma = {jpeg_standard::kAcLumaBits, jpeg_standard::kAcLumaValues, 162};
const DhtTable kAcChroma = {jpeg_standard::kAcChromaBits, jpeg_standard::kAcChromaValues, 162};

}  // namespace ovlenc

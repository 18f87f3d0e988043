// Huffman coding as both encoders share it: the canonical codes of a DHT table, and
// the magnitude category and extra bits that follow each code.
#pragma once

#include <cstdint>

#include "encoder/jpeg_standard_tables.h"

namespace jpeg {

// Canonical code assignment (T.81 Annex C): codes grow by one within a length and
// double at each longer length, symbols taking codes in the order the table lists
// them. Calls visit(symbol, code, length) once per symbol of the table.
template <class Visit>
constexpr void ForEachCode(const DhtTable& table, Visit&& visit) {
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length - 1] && k < table.count; ++i, ++k) {
      visit(table.values[k], code, length);
      ++code;
    }
    code <<= 1;
  }
}

// Number of significant bits of |value|: the category whose code precedes the value.
inline int MagnitudeCategory(int32_t value) {
  const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// The low `category` bits that follow the code: the value itself, or value - 1 when
// negative.
inline uint32_t MagnitudeBits(int32_t value, int category) {
  return static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << category) - 1u);
}

}  // namespace jpeg

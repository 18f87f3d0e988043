/*
 * Turns DHT tables into codes looked up by symbol, and derives the progressive AC table from the
 * typical one by editing code lengths and regrouping the symbols.
 */
#include "encoder/huffman.h"

#include <cstring>

#include "encoder/jpeg_huffman.h"

namespace ovlenc {

namespace {

void BuildSmallAc(HuffmanCodes* codes) {
  for (int run = 0; run < 16; ++run) {
    for (int value = -kSmallAcLimit; value <= kSmallAcLimit; ++value) {
      if (value == 0) continue;
      const int size = jpeg::MagnitudeCategory(value);
      const int symbol = (run << 4) | size;
      // Leaves the entry zero, so a missing symbol never looks like a code made of extra bits
      // alone.
      if (codes->length[symbol] == 0) continue;
      const uint32_t bits = (static_cast<uint32_t>(codes->code[symbol]) << size) | jpeg::MagnitudeBits(value, size);
      // Adding 32 maps -31..31 to columns 1..63. If the symbol's code is 01, value -3 has extra
      // bits 00, giving bits 0100, length 4 and entry 0x404.
      codes->smallAc[run][value + 32] = (bits << 8) | static_cast<uint32_t>(codes->length[symbol] + size);
    }
  }
}

}  // namespace

void BuildHuffmanCodes(const jpeg::DhtTable& table, HuffmanCodes* codes) {
  std::memset(codes, 0, sizeof(*codes));
  jpeg::ForEachCode(table, [codes](uint8_t symbol, uint32_t code, int length) {
    codes->code[symbol] = static_cast<uint16_t>(code);
    codes->length[symbol] = static_cast<uint8_t>(length);
  });
  BuildSmallAc(codes);
}

void BuildProgressiveAcTable(const jpeg::DhtTable& typicalAc, bool chroma, OwnedDhtTable* table) {
  uint8_t lengthOf[256] = {};
  jpeg::ForEachCode(typicalAc, [&lengthOf](uint8_t symbol, uint32_t, int length) {
    lengthOf[symbol] = static_cast<uint8_t>(length);
  });
  for (int run = 0; run < 16; ++run) lengthOf[(run << 4) | 10] = 0;
  // Covers symbols 0x10 to 0xE0; 0x00 and 0xF0 keep their typical lengths.
  for (int n = 1; n <= 14; ++n) lengthOf[n << 4] = 16;
  // Must follow the loop, which would set it back to 16.
  if (chroma) lengthOf[0x10] = 12;

  // Within a length, symbols go by run and then size, which is plain symbol order.
  std::memset(table, 0, sizeof(*table));
  for (int length = 1; length <= 16; ++length) {
    for (int symbol = 0; symbol < 256; ++symbol) {
      if (lengthOf[symbol] != length) continue;
      table->values[table->count++] = static_cast<uint8_t>(symbol);
      ++table->bits[length - 1];
    }
  }
}

}  // namespace ovlenc

#include "encoder/huffman.h"

#include <cstring>

namespace ovlenc {

namespace {

int Size(int value) {
  const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

void BuildSmallAc(HuffmanCodes* codes) {
  for (int run = 0; run < 16; ++run) {
    for (int value = -kSmallAcLimit; value <= kSmallAcLimit; ++value) {
      if (value == 0) continue;
      const int size = Size(value);
      const int symbol = (run << 4) | size;
      if (codes->length[symbol] == 0) continue;
      const uint32_t extra = static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1u);
      const uint32_t bits = (static_cast<uint32_t>(codes->code[symbol]) << size) | extra;
      codes->smallAc[run][value + 32] = (bits << 5) | static_cast<uint32_t>(codes->length[symbol] + size);
    }
  }
}

}  // namespace

void BuildHuffmanCodes(const DhtTable& table, HuffmanCodes* codes) {
  std::memset(codes, 0, sizeof(*codes));
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length - 1] && k < table.count; ++i, ++k) {
      codes->code[table.values[k]] = static_cast<uint16_t>(code);
      codes->length[table.values[k]] = static_cast<uint8_t>(length);
      ++code;
    }
    code <<= 1;
  }
  BuildSmallAc(codes);
}

void BuildProgressiveAcTable(const DhtTable& typicalAc, bool chroma, OwnedDhtTable* table) {
  uint8_t lengthOf[256] = {};
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < typicalAc.bits[length - 1]; ++i, ++k) {
      lengthOf[typicalAc.values[k]] = static_cast<uint8_t>(length);
    }
  }
  for (int run = 0; run < 16; ++run) lengthOf[(run << 4) | 10] = 0;
  for (int n = 1; n <= 14; ++n) lengthOf[n << 4] = 16;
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

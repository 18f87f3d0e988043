#include "encoder/huffman.h"

#include <cstring>

namespace ovlenc {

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

/*
 * Holds the bit writer's slower paths: stuffing, padding and single-byte output, each testing for
 * the end before every byte and setting the full flag instead of writing past it.
 */
#include "encoder/bit_writer.h"

namespace ovlenc {

uint8_t* PutStuffedWord(uint8_t* pos, uint8_t* end, bool* full, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t byte = static_cast<uint8_t>(word >> shift);
    for (int copy = 0; copy < (byte == 0xFF ? 2 : 1); ++copy) {
      if (pos == end) {
        *full = true;
        return pos;
      }
      *pos++ = copy == 0 ? byte : 0x00;
    }
  }
  return pos;
}

void BitWriter::PadToByte() {
  // With 13 bits pending, fill is 3: three 1-bits make 16, which leave as two bytes.
  const int fill = (8 - (pendingBits & 7)) & 7;
  if (fill != 0) PutBits((1u << fill) - 1u, fill);
  while (pendingBits >= 8) {
    pendingBits -= 8;
    PutStuffedByte(static_cast<uint8_t>(accumulator >> pendingBits));
  }
}

void BitWriter::PutByte(uint8_t value) {
  if (pos == end) {
    full = true;
    return;
  }
  *pos++ = value;
}

void BitWriter::PutBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) PutByte(bytes[i]);
}

void BitWriter::PutZeroFill() {
  // A length of 10 gets 2 zeros, a length of 12 gets 4.
  const size_t fill = 4 - BytesWritten() % 4;
  for (size_t i = 0; i < fill; ++i) PutByte(0);
}

}  // namespace ovlenc

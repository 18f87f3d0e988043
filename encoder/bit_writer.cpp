#include "encoder/bit_writer.h"

namespace ovlenc {

void BitWriter::PadToByte() {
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
  const size_t fill = 4 - BytesWritten() % 4;
  for (size_t i = 0; i < fill; ++i) PutByte(0);
}

}  // namespace ovlenc

#pragma once
// The entropy coder's bit packer: codes go most significant bit first into a 64-bit
// accumulator, whose complete bytes leave after every code. Every FF byte is followed
// by a 00 byte so that decoders do not take it for a marker. Without an FF byte among
// them (nearly always) the complete bytes leave without a branch on their number: all
// eight accumulator bytes are stored and the cursor moves on by the complete ones, so
// a flush may store up to kBuiltinBitWriterOverstore bytes past what it keeps.
//
// The caller guarantees room: it checks before each MCU that the worst case of one MCU,
// and the overstore, still fit (see builtin_scan.h), so the packer itself never tests
// the end of the buffer. The coders copy the packer into a local for a whole block or
// MCU, so that the accumulator stays in registers: stores through `cursor` could
// otherwise alias its fields.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vizora {

inline constexpr size_t kBuiltinBitWriterOverstore = 8;

struct BuiltinBitWriter {
  uint8_t* cursor = nullptr;
  uint64_t pending = 0;  // the top `count` bits are still to be written; the rest are zero
  int count = 0;         // below 8 between calls

  // 1 <= `length` <= 32 bits, the value in its low bits (higher bits zero).
  inline void Put(uint32_t value, int length) {
    Add(value, length);
    Flush();
  }

  // Put without the flush: the caller flushes before the pending bits reach 64.
  inline void Add(uint32_t value, int length) {
    count += length;
    pending |= static_cast<uint64_t>(value) << (64 - count);
  }

  // Writes the complete bytes.
  inline void Flush() {
    const int bytes = count >> 3;
    // Any byte FF? (the usual zero-byte test applied to ~pending). The bytes below the
    // complete ones are never FF: their low bits are still zero.
    if (((~pending - 0x0101010101010101ull) & pending & 0x8080808080808080ull) == 0) {
      const uint64_t bigEndian = __builtin_bswap64(pending);
      std::memcpy(cursor, &bigEndian, 8);
      cursor += bytes;
      pending <<= 8 * bytes;
    } else {
      for (int i = 0; i < bytes; ++i) {
        PutByte(static_cast<uint8_t>(pending >> 56));
        pending <<= 8;
      }
    }
    count &= 7;
  }

  inline void PutByte(uint8_t byte) {
    *cursor++ = byte;
    if (byte == 0xFF) *cursor++ = 0x00;
  }

  // Completes the last byte with 0 bits and writes what is pending.
  inline void Finish() {
    Flush();
    if (count > 0) PutByte(static_cast<uint8_t>(pending >> 56));
    count = 0;
    pending = 0;
  }
};

}  // namespace vizora

#pragma once
// The entropy coder's bit packer: codes go most significant bit first into a 64-bit
// accumulator, and leave it four bytes at a time. Every FF byte is followed by a 00
// byte so that decoders do not take it for a marker. The caller guarantees room: it
// checks before each MCU that the worst case of one MCU still fits (see
// builtin_capacity.h), so the packer itself never tests the end of the buffer.

#include <cstdint>

namespace vizora {

struct BuiltinBitWriter {
  uint8_t* cursor = nullptr;
  uint64_t pending = 0;  // the low `count` bits are still to be written
  int count = 0;         // below 32 between calls

  // `length` <= 32 bits, the value in its low bits (higher bits zero).
  inline void Put(uint32_t value, int length) {
    pending = (pending << length) | value;
    count += length;
    if (count >= 32) FlushWord();
  }

  inline void FlushWord() {
    count -= 32;
    const uint32_t word = static_cast<uint32_t>(pending >> count);
    // Any byte of the word FF? (the usual zero-byte test applied to ~word)
    if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {
      cursor[0] = static_cast<uint8_t>(word >> 24);
      cursor[1] = static_cast<uint8_t>(word >> 16);
      cursor[2] = static_cast<uint8_t>(word >> 8);
      cursor[3] = static_cast<uint8_t>(word);
      cursor += 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) PutByte(static_cast<uint8_t>(word >> shift));
    }
  }

  inline void PutByte(uint8_t byte) {
    *cursor++ = byte;
    if (byte == 0xFF) *cursor++ = 0x00;
  }

  // Completes the last byte with 0 bits and writes what is pending.
  inline void Finish() {
    while (count >= 8) {
      count -= 8;
      PutByte(static_cast<uint8_t>(pending >> count));
    }
    if (count > 0) PutByte(static_cast<uint8_t>(pending << (8 - count)));
    count = 0;
    pending = 0;
  }
};

}  // namespace vizora

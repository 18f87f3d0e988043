#pragma once
// The entropy coder's bit packer: codes go most significant bit first into a 64-bit
// accumulator, which leaves whole, eight bytes at a time. Every FF byte is followed by
// a 00 byte so that decoders do not take it for a marker; a word without any FF byte
// (nearly all of them) is stored in one go. The caller guarantees room: it checks
// before each MCU that the worst case of one MCU still fits (see builtin_scan.h), so
// the packer itself never tests the end of the buffer.
//
// The coders copy the packer into a local for a whole block, so that the accumulator
// stays in registers: stores through `cursor` could otherwise alias its fields.

#include <cstdint>
#include <cstring>

namespace vizora {

struct BuiltinBitWriter {
  uint8_t* cursor = nullptr;
  uint64_t pending = 0;  // the low `count` bits are still to be written (higher bits are stale)
  int count = 0;         // below 64 between calls

  // `length` <= 32 bits, the value in its low bits (higher bits zero).
  inline void Put(uint32_t value, int length) {
    const int room = 64 - count;  // 1..64
    if (length < room) {
      pending = (pending << length) | value;
      count += length;
      return;
    }
    // The word fills up: its last `room` bits are the value's first ones; the rest of
    // the value stays pending (its already written high bits drop out by the next word).
    const int rest = length - room;  // room <= length <= 32, so both shifts are below 64
    FlushWord((pending << room) | (value >> rest));
    pending = value;
    count = rest;
  }

  inline void FlushWord(uint64_t word) {
    // Any byte of the word FF? (the usual zero-byte test applied to ~word)
    if (((~word - 0x0101010101010101ull) & word & 0x8080808080808080ull) == 0) {
      const uint64_t bigEndian = __builtin_bswap64(word);
      std::memcpy(cursor, &bigEndian, 8);
      cursor += 8;
    } else {
      for (int shift = 56; shift >= 0; shift -= 8) PutByte(static_cast<uint8_t>(word >> shift));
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

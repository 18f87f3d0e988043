// The output of one Encode call: marker bytes and entropy-coded bits into a buffer
// of fixed capacity (the size estimate the caller allocated).
//
// Entropy bits collect in a 64-bit accumulator and leave it as 32-bit words, most
// significant byte first, with a 00 stuffed after every FF byte. Running out of
// room sets a sticky flag and writes nothing more, so the coding loops carry no
// error paths; the caller checks the flag once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovlenc {

// Four bytes with stuffing at pos, bounded by end; returns the new position. Sets
// *full and writes what fits when the bytes run out. Free-standing so that the
// coding loops can keep their position in a register.
uint8_t* PutStuffedWord(uint8_t* pos, uint8_t* end, bool* full, uint32_t word);

inline uint8_t* PutWordAt(uint8_t* pos, uint8_t* end, bool* full, uint32_t word) {
  // A byte FF among the four needs stuffing: the slow path takes it.
  const uint32_t inverted = ~word;
  const bool hasFf = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
  if (__builtin_expect(hasFf || end - pos < 4, 0)) return PutStuffedWord(pos, end, full, word);
  pos[0] = static_cast<uint8_t>(word >> 24);
  pos[1] = static_cast<uint8_t>(word >> 16);
  pos[2] = static_cast<uint8_t>(word >> 8);
  pos[3] = static_cast<uint8_t>(word);
  return pos + 4;
}

// Eight bytes at once, most significant first; the same bounds and stuffing.
inline uint8_t* PutDoubleWordAt(uint8_t* pos, uint8_t* end, bool* full, uint64_t bits) {
  const uint64_t inverted = ~bits;
  const bool hasFf = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
  if (__builtin_expect(hasFf || end - pos < 8, 0)) {
    pos = PutStuffedWord(pos, end, full, static_cast<uint32_t>(bits >> 32));
    return PutStuffedWord(pos, end, full, static_cast<uint32_t>(bits));
  }
  const uint64_t bigEndian = __builtin_bswap64(bits);
  __builtin_memcpy(pos, &bigEndian, sizeof(bigEndian));
  return pos + 8;
}

struct BitWriter {
  uint8_t* start = nullptr;
  uint8_t* pos = nullptr;
  uint8_t* end = nullptr;
  uint64_t accumulator = 0;
  int pendingBits = 0;  // low bits of the accumulator not yet written, < 32
  bool full = false;

  BitWriter(uint8_t* output, size_t capacity)
      : start(output), pos(output), end(output + capacity) {}

  size_t BytesWritten() const { return static_cast<size_t>(pos - start); }

  // Entropy-coded data: up to 32 bits, value right-aligned.
  inline void PutBits(uint32_t value, int count) {
    accumulator = (accumulator << count) | value;
    pendingBits += count;
    if (pendingBits >= 32) {
      pendingBits -= 32;
      PutWord(static_cast<uint32_t>(accumulator >> pendingBits));
    }
  }

  // Ends an entropy-coded segment: 1-bits up to the byte boundary, pending bytes out.
  void PadToByte();

  // Marker-segment bytes, never stuffed; only between entropy-coded segments.
  void PutByte(uint8_t value);
  void PutWord16(int value) {
    PutByte(static_cast<uint8_t>(value >> 8));
    PutByte(static_cast<uint8_t>(value));
  }
  void PutBytes(const uint8_t* bytes, size_t count);

  // After EOI: zero bytes up to the next multiple of 4 of the stream length, four
  // when it already is one, so that the last 32-bit word is complete.
  void PutZeroFill();

 private:
  inline void PutWord(uint32_t word) { pos = PutWordAt(pos, end, &full, word); }
  void PutStuffedByte(uint8_t value) {
    PutByte(value);
    if (value == 0xFF) PutByte(0x00);
  }
};

}  // namespace ovlenc

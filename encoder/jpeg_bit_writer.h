// The output of a JPEG stream, for the Ovlenc library and the program's built-in
// encoder alike: marker segments byte by byte, entropy-coded data bit by bit into a
// buffer of fixed capacity. Header-only, so that the library links nothing for it.
//
// Codes go most significant bit first into a 64-bit accumulator and leave it as whole
// bytes, each FF byte followed by a 00 so that decoders do not take it for a marker.
// Without an FF byte among them (nearly always) the complete bytes leave in one 8-byte
// store and the position moves on by their number, so a store may write up to 8 bytes
// past what it keeps, never past the end. Running out of room sets a sticky flag and
// writes nothing more, so the coding loops carry no error paths; the caller checks the
// flag once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jpeg {

// Whether any of the eight bytes is FF: the usual zero-byte test applied to ~bits.
inline bool HasFfByte(uint64_t bits) {
  return ((~bits - 0x0101010101010101ull) & bits & 0x8080808080808080ull) != 0;
}

// The top `bytes` bytes of `bits` at pos, one by one with stuffing, shifting them out
// of `bits`; kBounded: not past end. Returns the new position, or null when the room
// ran out (what fits is written).
template <bool kBounded>
inline uint8_t* PutStuffedBytesOneByOne(uint8_t* pos, uint8_t* end, uint64_t& bits, int bytes) {
  for (int i = 0; i < bytes; ++i, bits <<= 8) {
    const uint8_t byte = static_cast<uint8_t>(bits >> 56);
    if (kBounded && pos == end) return nullptr;
    *pos++ = byte;
    if (byte != 0xFF) continue;
    if (kBounded && pos == end) return nullptr;
    *pos++ = 0x00;
  }
  return pos;
}

// Out of line: a call costs little on this rare path and keeps the fast one small.
[[gnu::noinline]] inline uint8_t* PutStuffedBytesSlowly(uint8_t* pos, uint8_t* end, uint64_t bits, int bytes) {
  return PutStuffedBytesOneByOne<true>(pos, end, bits, bytes);
}

// The same, at once where it can; the bytes below the top `bytes` (up to all eight)
// must not be FF. Sets *full when the room runs out. Free-standing, and with the flag
// set here rather than in the slow path, so that coding loops can keep the writer's
// fields in registers.
inline uint8_t* PutStuffedBytes(uint8_t* pos, uint8_t* end, bool* full, uint64_t bits, int bytes) {
  if (__builtin_expect(HasFfByte(bits) || end - pos < 8, 0)) {
    uint8_t* const next = PutStuffedBytesSlowly(pos, end, bits, bytes);
    if (next != nullptr) return next;
    *full = true;
    return end;
  }
  const uint64_t bigEndian = __builtin_bswap64(bits);
  std::memcpy(pos, &bigEndian, sizeof(bigEndian));
  return pos + bytes;
}

// What completes the last byte of an entropy-coded segment: 1-bits (as T.81 asks
// before a marker), or 0-bits.
enum class PadBits { kZeros, kOnes };

struct BitWriter {
  uint8_t* start = nullptr;
  uint8_t* pos = nullptr;
  uint8_t* end = nullptr;
  uint64_t bits = 0;  // the top `count` bits are still to be written; the rest are zero
  int count = 0;      // at most 63
  bool full = false;

  BitWriter(uint8_t* output, size_t capacity) : start(output), pos(output), end(output + capacity) {}

  size_t BytesWritten() const { return static_cast<size_t>(pos - start); }

  // ---- Entropy-coded data ----

  // 1 <= `length` <= 32 bits, the value in its low bits (higher bits zero), without
  // writing anything: the caller flushes before the pending bits pass 63.
  inline void Add(uint32_t value, int length) {
    count += length;
    bits |= static_cast<uint64_t>(value) << (64 - count);
  }

  // Writes the complete bytes; fewer than 8 bits stay pending.
  inline void Flush() {
    const int bytes = count >> 3;
    pos = PutStuffedBytes(pos, end, &full, bits, bytes);
    bits <<= 8 * bytes;
    count &= 7;
  }

  // Add, flushing once 32 bits or more are pending: fewer than 32 stay.
  inline void PutBits(uint32_t value, int length) {
    Add(value, length);
    if (count >= 32) Flush();
  }

  // Ends an entropy-coded segment: the last byte completed, every pending bit out.
  inline void PadToByte(PadBits fill) {
    const int gap = (8 - (count & 7)) & 7;
    if (gap != 0) Add(fill == PadBits::kOnes ? (1u << gap) - 1u : 0u, gap);
    Flush();
  }

  // ---- For coding loops ----

  // Whether `size` more bytes fit, with the room the 8-byte stores need behind them.
  bool HasRoomFor(size_t size) const { return static_cast<size_t>(end - pos) >= size + 8; }

  // Flush for a coder that made sure of the room beforehand (HasRoomFor): without the
  // test of the end, and without a call even on the rare path, its loop needs neither
  // the end nor the flag in a register, and keeps its vector registers.
  inline void FlushInRoom() {
    const int bytes = count >> 3;
    // Written without a hint that FF bytes are rare, and with the shift on each path:
    // in this form the compiler keeps the SIMD coders' vectors in registers.
    if (!HasFfByte(bits)) {
      const uint64_t bigEndian = __builtin_bswap64(bits);
      std::memcpy(pos, &bigEndian, sizeof(bigEndian));
      pos += bytes;
      bits <<= 8 * bytes;
    } else {
      pos = PutStuffedBytesOneByOne<false>(pos, end, bits, bytes);
    }
    count &= 7;
  }

  // A coding loop works on a copy of the writer in a local, so that its fields stay in
  // registers (stores through `pos` could otherwise alias them), and then takes the
  // copy's progress back with this. Field by field: the compiler assembles a copy of
  // the whole record on the stack, whose wide reads then wait for the narrow writes.
  void CopyProgressFrom(const BitWriter& local) {
    pos = local.pos;
    bits = local.bits;
    count = local.count;
    if (local.full) full = true;  // sticky
  }

  // ---- Marker segments: never stuffed, only between entropy-coded segments ----

  void PutByte(uint8_t value) {
    if (pos == end) {
      full = true;
      return;
    }
    *pos++ = value;
  }
  void PutWord16(uint32_t value) {  // big-endian, as every marker field
    PutByte(static_cast<uint8_t>(value >> 8));
    PutByte(static_cast<uint8_t>(value));
  }
  void PutBytes(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) PutByte(bytes[i]);
  }
  // Moves past `size` bytes the output already holds (a header kept from before).
  void Skip(size_t size) {
    if (size > static_cast<size_t>(end - pos)) {
      pos = end;
      full = true;
      return;
    }
    pos += size;
  }
};

}  // namespace jpeg

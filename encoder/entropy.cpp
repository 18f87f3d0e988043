#include "encoder/entropy.h"

#include <cstring>

#include "encoder/jpeg_standard_tables.h"

namespace ovlenc {

void BuildBaselineTables(EntropyTables* tables) {
  tables->dcTable[0] = jpeg::kDcLuma;
  tables->dcTable[1] = jpeg::kDcChroma;
  tables->acTable[0] = jpeg::kAcLuma;
  tables->acTable[1] = jpeg::kAcChroma;
  for (int t = 0; t < 2; ++t) {
    BuildHuffmanCodes(tables->dcTable[t], &tables->dc[t]);
    BuildHuffmanCodes(tables->acTable[t], &tables->ac[t]);
  }
}

void BuildProgressiveTables(EntropyTables* tables, OwnedDhtTable progressiveAc[2]) {
  BuildProgressiveAcTable(jpeg::kAcLuma, false, &progressiveAc[0]);
  BuildProgressiveAcTable(jpeg::kAcChroma, true, &progressiveAc[1]);
  tables->dcTable[0] = jpeg::kDcLuma;
  tables->dcTable[1] = jpeg::kDcChroma;
  tables->acTable[0] = progressiveAc[0].View();
  tables->acTable[1] = progressiveAc[1].View();
  for (int t = 0; t < 2; ++t) {
    BuildHuffmanCodes(tables->dcTable[t], &tables->dc[t]);
    BuildHuffmanCodes(tables->acTable[t], &tables->ac[t]);
  }
}

// Variable shifts and bit scans dominate this loop; processors with BMI2 do them in
// one step each, so a copy built for them (x86-64-v3) is chosen at load time. Not in
// sanitizer builds: the choice runs while the library loads, before their run-time
// is ready for instrumented code.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void EncodeBlock(jpeg::BitWriter& writer, const int16_t* coefficients, uint64_t nonZeroZigZag, int* lastDc,
                 const HuffmanCodes& dc, const HuffmanCodes& ac) {
  // The writer's state in locals: stores through the output pointer could alias its
  // fields, which would keep them in memory throughout the loop below. Inside, the
  // accumulator holds its bits at the bottom and fills all 64 before they are written,
  // which halves the branches whose outcome depends on the data.
  uint64_t accumulator = writer.count == 0 ? 0 : writer.bits >> (64 - writer.count);
  int freeBits = 64 - writer.count;
  uint8_t* pos = writer.pos;
  uint8_t* const end = writer.end;
  auto put = [&](uint32_t value, int count) __attribute__((always_inline)) {
    if (count < freeBits) {
      accumulator = (accumulator << count) | value;
      freeBits -= count;
      return;
    }
    const int spill = count - freeBits;
    accumulator = (accumulator << freeBits) | (value >> spill);
    pos = jpeg::PutStuffedBytes(pos, end, &writer.full, accumulator, 8);
    accumulator = value;  // bits above the spilled ones leave before the next write
    freeBits = 64 - spill;
  };

  const int value = coefficients[0];
  const int difference = value - *lastDc;
  *lastDc = value;
  const int dcSize = jpeg::MagnitudeCategory(difference);
  put((static_cast<uint32_t>(dc.code[dcSize]) << dcSize) | jpeg::MagnitudeBits(difference, dcSize),
      dc.length[dcSize] + dcSize);

  // Walk only the coefficients that produce symbols, in zig-zag order.
  uint64_t nonZero = nonZeroZigZag & ~uint64_t{1};
  int previous = 0;
  while (nonZero != 0) {
    const int k = __builtin_ctzll(nonZero);
    nonZero &= nonZero - 1;
    int run = k - previous - 1;
    previous = k;
    while (run >= 16) {
      put(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    const int c = coefficients[jpeg::kZigZag[k]];
    if (static_cast<unsigned>(c + kSmallAcLimit) <= 2 * kSmallAcLimit) {
      const uint32_t packed = ac.smallAc[run][c + 32];
      put(packed >> 8, static_cast<int>(packed & 0xFF));
      continue;
    }
    const int size = jpeg::MagnitudeCategory(c);
    const int symbol = (run << 4) | size;
    put((static_cast<uint32_t>(ac.code[symbol]) << size) | jpeg::MagnitudeBits(c, size), ac.length[symbol] + size);
  }
  if (previous != 63) put(ac.code[0x00], ac.length[0x00]);

  // Back to the writer's form, the pending bits at the top, fewer than 32 of them.
  const int pending = 64 - freeBits;
  writer.bits = pending == 0 ? 0 : accumulator << (64 - pending);
  writer.count = pending;
  writer.pos = pos;
  if (pending >= 32) writer.Flush();
}

void EncodeMcuReference(jpeg::BitWriter& w, const McuBlocks& mcu, int* lastDc, const EntropyTables& tables) {
  for (int b = 0; b < mcu.count; ++b) {
    const int component = b < mcu.lumaBlocks ? 0 : b - mcu.lumaBlocks + 1;
    const int table = component == 0 ? 0 : 1;
    EncodeBlock(w, mcu.coefficients[b], mcu.nonZero[b], &lastDc[component], tables.dc[table], tables.ac[table]);
  }
}

namespace {

// Room one block may take at most: the DC code and 63 AC codes of at most 27 bits,
// with the bits the writer held before, every byte stuffed, and the 8 bytes an
// unaligned store may write beyond.
constexpr size_t kWorstBlockBytes = 2 * (64 * 27 / 8 + 8) + 8;

// The pending bits at the bottom of a register: a code goes in with one shift and
// one OR. Bits above the `count` pending ones are stale and never kept. The bytes go
// out unstuffed; StuffFfBytes puts in the zero bytes once the MCU is done, which
// keeps the test for FF bytes out of the coding loop.
struct PendingBits {
  uint64_t bits;
  int count;
  uint8_t* pos;

  void Add(uint32_t value, int length) {
    bits = (bits << length) | value;
    count += length;
  }
  // Writes the complete bytes; fewer than 8 bits stay pending. The room was checked.
  // With nothing pending the stale bits are stored but the position stays.
  void Flush() {
    const uint64_t bigEndian = __builtin_bswap64(bits << ((64 - count) & 63));
    std::memcpy(pos, &bigEndian, sizeof(bigEndian));
    pos += count >> 3;
    count &= 7;
  }
};

// Puts a 00 byte after each FF byte from `start` to `end`, moving the bytes behind
// it up; returns the new end. Rare: most MCUs hold no FF byte.
uint8_t* StuffFfBytes(uint8_t* start, uint8_t* end) {
  uint8_t* const first = static_cast<uint8_t*>(std::memchr(start, 0xFF, static_cast<size_t>(end - start)));
  if (first == nullptr) return end;
  size_t stuffed = 0;
  for (const uint8_t* p = first; p < end; ++p) stuffed += *p == 0xFF;
  uint8_t* write = end + stuffed;
  for (uint8_t* read = end; read > first;) {
    const uint8_t byte = *--read;
    if (byte == 0xFF) *--write = 0x00;
    *--write = byte;
  }
  return end + stuffed;
}

// One block, as EncodeBlock codes it. A flush leaves at most 7 bits pending and codes
// take at most 27 bits (a DC code at most 22), so two codes fit between flushes.
inline __attribute__((always_inline)) void CodeBlock(PendingBits& out, const int16_t* coefficients,
                                                     uint64_t nonZero, int* lastDc, const HuffmanCodes& dc,
                                                     const HuffmanCodes& ac) {
  const int value = coefficients[0];
  const int difference = value - *lastDc;
  *lastDc = value;
  const int dcSize = jpeg::MagnitudeCategory(difference);
  out.Add((static_cast<uint32_t>(dc.code[dcSize]) << dcSize) | jpeg::MagnitudeBits(difference, dcSize),
          dc.length[dcSize] + dcSize);

  const uint32_t* const smallAc = &ac.smallAc[0][32];  // [run * 64 + value]
  uint64_t remaining = nonZero & ~uint64_t{1};
  int64_t previous = 0;
  auto addNext = [&]() __attribute__((always_inline)) {
    const int64_t k = __builtin_ctzll(remaining);
    remaining &= remaining - 1;
    int64_t run = k - previous - 1;
    previous = k;
    for (; run >= 16; run -= 16) {
      out.Add(ac.code[0xF0], ac.length[0xF0]);
      out.Flush();
    }
    const int64_t c = coefficients[jpeg::kZigZag[k]];
    if (__builtin_expect(static_cast<uint64_t>(c + kSmallAcLimit) <= 2 * kSmallAcLimit, 1)) {
      const uint32_t packed = smallAc[run * 64 + c];
      out.Add(packed >> 8, static_cast<int>(packed & 0xFF));
      return;
    }
    const int size = jpeg::MagnitudeCategory(static_cast<int32_t>(c));
    const int symbol = static_cast<int>(run << 4) | size;
    out.Add((static_cast<uint32_t>(ac.code[symbol]) << size) | jpeg::MagnitudeBits(static_cast<int32_t>(c), size),
            ac.length[symbol] + size);
  };
  if (remaining != 0) addNext();
  out.Flush();
  while (remaining != 0) {
    addNext();
    if (remaining == 0) break;
    addNext();
    out.Flush();
  }
  if (previous != 63) out.Add(ac.code[0x00], ac.length[0x00]);
  out.Flush();
}

}  // namespace

// Built for BMI2 as well, like EncodeBlock.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void EncodeMcuFast(jpeg::BitWriter& w, const McuBlocks& mcu, int* lastDc, const EntropyTables& tables) {
  if (!w.HasRoomFor(static_cast<size_t>(mcu.count) * kWorstBlockBytes)) {
    EncodeMcuReference(w, mcu, lastDc, tables);
    return;
  }
  // Up to 63 bits may be pending in the writer: out in whole bytes first.
  uint8_t* const start = w.pos;
  PendingBits out{w.count == 0 ? 0 : w.bits >> (64 - w.count), w.count, w.pos};
  out.Flush();
  for (int b = 0; b < mcu.lumaBlocks; ++b) {
    CodeBlock(out, mcu.coefficients[b], mcu.nonZero[b], &lastDc[0], tables.dc[0], tables.ac[0]);
  }
  for (int b = mcu.lumaBlocks; b < mcu.count; ++b) {
    CodeBlock(out, mcu.coefficients[b], mcu.nonZero[b], &lastDc[b - mcu.lumaBlocks + 1], tables.dc[1], tables.ac[1]);
  }
  w.bits = out.count == 0 ? 0 : out.bits << (64 - out.count);
  w.count = out.count;
  w.pos = StuffFfBytes(start, out.pos);
}

void AcBandCoder::FlushEobRun() {
  if (eobRun_ == 0) return;
  const int n = 31 - __builtin_clz(static_cast<unsigned>(eobRun_));
  const int symbol = n << 4;
  w_.PutBits(ac_.code[symbol], ac_.length[symbol]);
  if (n > 0) w_.PutBits(static_cast<uint32_t>(eobRun_) & ((1u << n) - 1u), n);
  eobRun_ = 0;
}

void AcBandCoder::EncodeBlock(const int16_t* coefficients, int ss, int se) {
  int run = 0;
  for (int k = ss; k <= se; ++k) {
    int c = coefficients[jpeg::kZigZag[k]];
    if (c == 0) {
      ++run;
      continue;
    }
    FlushEobRun();
    while (run >= 16) {
      w_.PutBits(ac_.code[0xF0], ac_.length[0xF0]);
      run -= 16;
    }
    // Steps of at least 2 keep 8-bit coefficients below 512; the table has no size 10.
    if (c > 511) c = 511;
    if (c < -511) c = -511;
    const int size = jpeg::MagnitudeCategory(c);
    const int symbol = (run << 4) | size;
    w_.PutBits((static_cast<uint32_t>(ac_.code[symbol]) << size) | jpeg::MagnitudeBits(c, size),
               ac_.length[symbol] + size);
    run = 0;
  }
  if (run > 0) {
    if (++eobRun_ == kMaxEobRun) FlushEobRun();
  }
}

}  // namespace ovlenc

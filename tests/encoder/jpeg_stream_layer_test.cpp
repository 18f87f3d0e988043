// The stream layer both encoders write through: stuffing, both kinds of padding, the
// flush for coding loops against the plain one, and the sticky full flag at every
// capacity, with the output never written past its end.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/jpeg_bit_writer.h"
#include "encoder/jpeg_segments.h"

namespace jpeg {
namespace {

// Codes of every length a coder writes at once (up to 26 bits: a 16-bit code and 10
// bits of value), many of them all ones so that FF bytes come out and are stuffed.
struct Code {
  uint32_t value;
  int length;
};
std::vector<Code> SampleCodes() {
  std::vector<Code> codes;
  uint32_t h = 12345;
  for (int i = 0; i < 300; ++i) {
    h = h * 1103515245u + 12345u;
    const int length = 1 + static_cast<int>((h >> 16) % 26);
    codes.push_back({(i % 3 == 0 ? ~0u : h) & ((1u << length) - 1u), length});
  }
  return codes;
}

// Marker segments around two entropy-coded stretches, one ended with 1-bits, one with
// 0-bits. loopFlush: the codes go in pairs and a flush, as the SIMD coders write them
// while the room lasts.
void WriteSample(BitWriter& w, bool loopFlush) {
  WriteSoi(w);
  const std::vector<Code> codes = SampleCodes();
  for (size_t i = 0; i < codes.size(); i += 2) {
    if (i == 150) {
      w.PadToByte(PadBits::kOnes);
      WriteRst(w, 9);
    }
    if (loopFlush && w.HasRoomFor(14)) {  // two codes: up to 7 bytes, stuffed
      w.Add(codes[i].value, codes[i].length);
      w.Add(codes[i + 1].value, codes[i + 1].length);
      w.FlushInRoom();
    } else {
      w.PutBits(codes[i].value, codes[i].length);
      w.PutBits(codes[i + 1].value, codes[i + 1].length);
    }
  }
  w.PadToByte(PadBits::kZeros);
  WriteEoi(w);
}

std::vector<uint8_t> Sample(bool loopFlush) {
  std::vector<uint8_t> out(4096);
  BitWriter w(out.data(), out.size());
  WriteSample(w, loopFlush);
  EXPECT_FALSE(w.full);
  out.resize(w.BytesWritten());
  return out;
}

TEST(JpegBitWriter, StuffsAndPadsWithOnesOrZeros) {
  for (PadBits fill : {PadBits::kOnes, PadBits::kZeros}) {
    uint8_t buffer[16] = {};
    BitWriter w(buffer, sizeof buffer);
    w.PutBits(0xFF, 8);      // stuffed
    w.PutBits(0x12345, 20);
    w.PutBits(0xFFF, 12);    // 0x5F, 0xFF (stuffed) ...
    w.PutBits(0x1, 3);       // ...then 001 and five padding bits
    w.PadToByte(fill);
    const uint8_t last = fill == PadBits::kOnes ? 0x3F : 0x20;
    EXPECT_EQ(std::vector<uint8_t>(buffer, w.pos),
              (std::vector<uint8_t>{0xFF, 0x00, 0x12, 0x34, 0x5F, 0xFF, 0x00, last}));
    // A byte of ones from padding alone is stuffed like any other.
    w.PutBits(0x7F, 7);
    w.PadToByte(PadBits::kOnes);
    EXPECT_EQ(std::vector<uint8_t>(w.pos - 2, w.pos), (std::vector<uint8_t>{0xFF, 0x00}));
  }
}

TEST(JpegBitWriter, LoopFlushWritesWhatThePlainFlushWrites) {
  const std::vector<uint8_t> plain = Sample(false);
  EXPECT_EQ(Sample(true), plain);
  int stuffed = 0;
  for (size_t i = 0; i + 1 < plain.size(); ++i) stuffed += plain[i] == 0xFF && plain[i + 1] == 0x00;
  EXPECT_GT(stuffed, 20);
}

// Every capacity from none to more than enough, the output exactly that large on the
// heap so that the address sanitizer sees any store past it (the 8-byte stores too).
TEST(JpegBitWriter, FullAtEveryCapacityShortOfTheStreamAndNothingWrittenPastIt) {
  for (bool loopFlush : {false, true}) {
    const std::vector<uint8_t> expected = Sample(loopFlush);
    for (size_t capacity = 0; capacity <= expected.size() + 9; ++capacity) {
      SCOPED_TRACE(testing::Message() << "capacity " << capacity << (loopFlush ? ", loop flush" : ""));
      std::vector<uint8_t> out(capacity);
      BitWriter w(out.data(), out.size());
      WriteSample(w, loopFlush);
      ASSERT_EQ(w.full, capacity < expected.size());
      ASSERT_LE(w.BytesWritten(), capacity);
      ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(w.BytesWritten()), expected.begin()));
      if (!w.full) {
        ASSERT_EQ(w.BytesWritten(), expected.size());
      }
    }
  }
}

TEST(JpegBitWriter, SkipPastTheEndIsFull) {
  uint8_t buffer[8];
  BitWriter w(buffer, sizeof buffer);
  w.Skip(8);
  EXPECT_FALSE(w.full);
  EXPECT_EQ(w.BytesWritten(), 8u);
  BitWriter tooFar(buffer, sizeof buffer);
  tooFar.Skip(9);
  EXPECT_TRUE(tooFar.full);
  EXPECT_EQ(tooFar.BytesWritten(), 8u);
}

}  // namespace
}  // namespace jpeg

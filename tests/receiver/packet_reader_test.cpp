#include "receiver/packet_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "colour_bars.h"
#include "receiver/jpeg_structure.h"
#include "webcam/webcam_protocol.h"

namespace vizora::receiver {
namespace {

using testing::ColourBarsJpeg;
using testing::PacketOf;

class PacketReaderTest : public ::testing::Test {
 protected:
  const std::vector<uint8_t> jpeg_ = ColourBarsJpeg(48, 32);
  const std::vector<uint8_t> packet_ = PacketOf(jpeg_, 48, 32, 0xABCD1234);
};

TEST_F(PacketReaderTest, RestoresTheJpegAndReadsTheFields) {
  ReceivedFrame frame;
  const PacketRead read = ReadPacket(packet_, frame);
  ASSERT_EQ(read.status, PacketStatus::kFrame) << read.error;
  EXPECT_EQ(read.size, packet_.size());
  EXPECT_EQ(frame.jpeg, jpeg_) << "the eight leading bytes are put back";
  EXPECT_EQ(frame.frameTick, 0xABCD1234u);
  EXPECT_EQ(frame.width, 48);
  EXPECT_EQ(frame.height, 32);

  // A quarter-turned picture: the JPEG is 32 wide, the sender configured 48x32.
  const std::vector<uint8_t> turned = ColourBarsJpeg(32, 48);
  std::vector<uint8_t> packet(kPacketHeaderSize + turned.size());
  std::memcpy(packet.data() + kPacketHeaderSize, turned.data(), turned.size());
  WritePacketFields(packet.data(), {static_cast<uint32_t>(turned.size()), 0, 48, 32, 1});
  ASSERT_EQ(ReadPacket(packet, frame).status, PacketStatus::kFrame);
  EXPECT_EQ(frame.width, 32);
  EXPECT_EQ(frame.height, 48);
}

// The Ovlenc library writes 32-bit words: 1 to 4 zero bytes follow its EOI, and the
// length counts them. The picture is passed on without them; more zeros are no JPEG.
TEST_F(PacketReaderTest, TakesTheZeroFillBehindEndOfImage) {
  for (const size_t fill : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}}) {
    std::vector<uint8_t> filled = jpeg_;
    filled.insert(filled.end(), fill, 0);
    const std::vector<uint8_t> packet = PacketOf(filled, 48, 32);
    ReceivedFrame frame;
    const PacketRead read = ReadPacket(packet, frame);
    if (fill <= 4) {
      ASSERT_EQ(read.status, PacketStatus::kFrame) << fill << ": " << read.error;
      EXPECT_EQ(read.size, packet.size()) << fill;
      EXPECT_EQ(frame.jpeg, jpeg_) << fill;
    } else {
      EXPECT_EQ(read.status, PacketStatus::kBad) << fill;
    }
  }
}

TEST_F(PacketReaderTest, AsksForTheHeaderThenForTheWholePacket) {
  ReceivedFrame frame;
  for (const size_t have : {size_t{0}, size_t{31}}) {
    const PacketRead read = ReadPacket({packet_.data(), have}, frame);
    EXPECT_EQ(read.status, PacketStatus::kNeedMore);
    EXPECT_EQ(read.size, kPacketHeaderSize);
  }
  for (const size_t have : {size_t{32}, size_t{40}, packet_.size() - 1}) {
    const PacketRead read = ReadPacket({packet_.data(), have}, frame);
    EXPECT_EQ(read.status, PacketStatus::kNeedMore) << have;
    EXPECT_EQ(read.size, packet_.size()) << have;
  }
  // Two packets back to back: the first is read, and only its bytes are taken.
  std::vector<uint8_t> two = packet_;
  two.insert(two.end(), packet_.begin(), packet_.end());
  const PacketRead read = ReadPacket(two, frame);
  EXPECT_EQ(read.status, PacketStatus::kFrame);
  EXPECT_EQ(read.size, packet_.size());
}

TEST_F(PacketReaderTest, RejectsWhatIsNotAGoodPacket) {
  const auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> packet = packet_;
    std::copy(bytes.begin(), bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset));
    return packet;
  };
  const auto withLength = [&](uint32_t length) {
    return patched(kJpegLengthOffset, {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                       static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)});
  };
  std::vector<uint8_t> noEnd = packet_;
  noEnd[noEnd.size() - 1] = 0x00;
  std::vector<uint8_t> header32(packet_.begin(), packet_.begin() + 32);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"wrong first word", patched(20, {'X'}), "not a Vizora webcam packet"},
      {"wrong second word", patched(27, {'X'}), "not a Vizora webcam packet"},
      {"length 0", withLength(0), "JPEG length 0 out of range"},
      {"length 4 GiB - 1", withLength(0xFFFFFFFF), "JPEG length 4294967295 out of range"},
      {"length 16 MiB + 1", withLength(kMaxJpegLength + 1), "out of range"},
      {"length shorter than the restored bytes", withLength(8), "out of range"},
      {"not JFIF after the restored bytes", patched(40, {'X'}), "not JFIF"},
      {"size field wider than the JPEG", patched(36, {49}), "size field 49x32 disagrees with the JPEG's 48x32"},
      {"size field zero", patched(36, {0, 0, 0, 0}), "disagrees"},
      {"no end-of-image marker", noEnd, "broken JPEG stream"},
      {"a segment length past the end", patched(54, {0xFF, 0xFF}), "broken JPEG stream"},
  };
  for (const auto& c : cases) {
    ReceivedFrame frame;
    const PacketRead read = ReadPacket(c.bytes, frame);
    EXPECT_EQ(read.status, PacketStatus::kBad) << c.name;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
  }
  // A bad length is judged from the header alone: nothing is waited for.
  ReceivedFrame frame;
  std::vector<uint8_t> huge = withLength(0xFFFFFFFF);
  EXPECT_EQ(ReadPacket({huge.data(), 32}, frame).status, PacketStatus::kBad);
}

// The marker segments end before the end-of-image marker: a frame header that runs
// into it or into the zero fill would be cut short when the fill is taken off.
TEST(JpegStructure, SegmentsEndBeforeTheEndMarker) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
  } cases[] = {
      {"frame header, then the end marker",
       {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFF, 0xD9, 0x00}, true},
      {"frame header over the end marker",
       {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0A, 0x08, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFF, 0xD9}, false},
      {"frame header over the end marker and the zero fill",
       {0xFF, 0xD8, 0xFF, 0xC5, 0x00, 0x0D, 0x00, 0xFF, 0x00, 0x05, 0xD7, 0x05, 0x05, 0x00, 0xFF, 0xD9, 0x00}, false},
  };
  for (const auto& c : cases) {
    const JpegCheck check = CheckJpegStructure(c.bytes);
    EXPECT_EQ(check.valid, c.valid) << c.name << ": " << check.error;
    if (check.valid) {
      EXPECT_EQ(check.width, 3) << c.name;
      EXPECT_EQ(check.height, 2) << c.name;
      EXPECT_EQ(check.end, 14u) << c.name;
    }
  }
}

// Whatever arrives, the reader answers within the bytes it was given, and a stream cut
// into packets is either read or refused, never misread past its end.
TEST_F(PacketReaderTest, SurvivesMutatedAndRandomStreams) {
  std::mt19937 random(2047);
  std::vector<uint8_t> stream;
  for (int i = 0; i < 3; ++i) stream.insert(stream.end(), packet_.begin(), packet_.end());
  int frames = 0, bad = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = stream;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      // Aim most changes at the headers and the first JPEG segments, where the checks are.
      const size_t packetStart = (random() % 3) * packet_.size();
      const bool anywhere = random() % 4 == 0;  // drawn apart: one stream in every build
      const size_t offset = packetStart + random() % (anywhere ? packet_.size() : 64);
      bytes[offset] = static_cast<uint8_t>(random());
    }
    if (round % 10 == 0) bytes.resize(random() % bytes.size());
    if (round % 50 == 0) {
      for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    }
    std::span<const uint8_t> rest(bytes);
    for (;;) {
      ReceivedFrame frame;
      const PacketRead read = ReadPacket(rest, frame);
      if (read.status == PacketStatus::kNeedMore) {
        ASSERT_GT(read.size, rest.size());
        break;
      }
      if (read.status == PacketStatus::kBad) {
        ++bad;
        break;
      }
      ASSERT_LE(read.size, rest.size());
      // The picture is the packet's JPEG, less only zero fill after its end marker.
      const size_t sent = read.size - kPacketHeaderSize;
      ASSERT_LE(frame.jpeg.size(), sent);
      ASSERT_TRUE(std::all_of(rest.begin() + kPacketHeaderSize + frame.jpeg.size(), rest.begin() + read.size,
                              [](uint8_t byte) { return byte == 0; }));
      ++frames;
      rest = rest.subspan(read.size);
    }
  }
  EXPECT_GT(frames, 0);
  EXPECT_GT(bad, 0);
}

}  // namespace
}  // namespace vizora::receiver

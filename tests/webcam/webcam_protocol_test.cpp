/*
 * Checks the layout of the webcam packet, the choice of host, and the chunks and counters of
 * sending. Packets go to a recorder in place of a socket, and the clock is a lambda that advances
 * by a fixed step at each reading, so chunk sizes and times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "webcam/packet_sending.h"
#include "webcam/webcam_host.h"
#include "webcam/webcam_protocol.h"

namespace vizora {
namespace {

TEST(WebcamPacket, FieldsFollowTheLayoutAndTheJpegOrientation) {
  const struct {
    int32_t orientation;
    uint16_t width, height;
  } cases[] = {{0, 640, 480}, {1, 480, 640}, {2, 640, 480}, {3, 480, 640}};
  for (const auto& c : cases) {
    // The filler 0xAA differs from every expected byte, so a header byte that was not written, or
    // a write beyond byte 39, shows up.
    std::vector<uint8_t> packet(32 + 100, 0xAA);
    const uint32_t length = WritePacketFields(packet.data(), {100, 0x11223344, 640, 480, c.orientation});
    // 32 + 100: the JPEG counts from offset 32, although the fields run on to offset 40 over its
    // first 8 bytes.
    EXPECT_EQ(length, 132u);
    const std::vector<uint8_t> head(packet.begin(), packet.begin() + 40);
    const std::vector<uint8_t> expected = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // no defined content: zeros
        'V', 'I', 'Z', 'O', 'W', 'C', 'A', 'M',                      // the two identification words
        100, 0, 0, 0,                                                // L
        0x44, 0x33, 0x22, 0x11,                                      // frame tick
        static_cast<uint8_t>(c.width), static_cast<uint8_t>(c.width >> 8),
        static_cast<uint8_t>(c.height), static_cast<uint8_t>(c.height >> 8)};
    EXPECT_EQ(head, expected) << "orientation " << c.orientation;
    EXPECT_EQ(packet[40], 0xAA) << "the JPEG behind the fields is untouched";
  }
}

TEST(WebcamHost, AutoMeansThePeerOfTheSynchronisationLink) {
  // An address is passed here as well, to show that 0 ignores it.
  EXPECT_EQ(WebcamHostFor(0, "192.168.1.20"), "ppp_peer");
  EXPECT_EQ(WebcamHostFor(1, "192.168.1.20"), "192.168.1.20");
  EXPECT_EQ(WebcamHostFor(1, ""), "ppp_peer") << "a configured host without text";
}

// A network that takes at most `limit` bytes per send and records each call.
struct RecordingSend {
  std::vector<size_t> asked;
  std::vector<uint8_t> received;
  size_t limit = SIZE_MAX;
  int failOnCall = -1;

  SendFunction Function() {
    // The lambda holds a pointer to this recorder, so the recorder has to outlive it and must not
    // be moved.
    return [this](const uint8_t* data, size_t length) -> ssize_t {
      asked.push_back(length);
      // The call is already in asked, so the size less one is its index from 0, and the default of
      // -1 matches no call. A failed call is recorded in asked but adds nothing to received.
      if (static_cast<int>(asked.size()) - 1 == failOnCall) return -1;
      const size_t taken = std::min(length, limit);
      received.insert(received.end(), data, data + taken);
      return static_cast<ssize_t>(taken);
    };
  }
};

TEST(WebcamPacket, GoesOutInChunksOfTenThousandAndShortSendsContinue) {
  const struct {
    const char* name;
    uint32_t length;
    size_t limit;
    std::vector<size_t> asked;
  } cases[] = {
      {"20000-byte JPEG", 20032, SIZE_MAX, {10000, 10000, 32}},
      {"exact chunk", 10000, SIZE_MAX, {10000}},
      {"short sends", 20032, 6000, {10000, 10000, 8032, 2032}},  // each from the bytes actually sent
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> packet(c.length);
    // Multiples of 7 run through all 256 byte values before they repeat, so a chunk resumed at
    // 10000 instead of 6000 would bring different bytes.
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 7);
    RecordingSend network;
    // With a limit of 6000 the bytes left before each send are 20032, 14032, 8032 and 2032; the
    // first two are asked for as 10000.
    network.limit = c.limit;
    ConnectionCounters counters;
    uint32_t tick = 1000;
    EXPECT_TRUE(SendPacket(packet.data(), c.length, network.Function(), [&] { return tick += 10; }, counters))
        << c.name;
    EXPECT_EQ(network.asked, c.asked) << c.name;
    EXPECT_EQ(network.received, packet) << c.name;
    EXPECT_EQ(counters.bytesSent, c.length) << c.name;
  }
}

TEST(WebcamPacket, RateCountsFromTheFirstSendOfTheConnectionAndAFailedSendStops) {
  std::vector<uint8_t> packet(20032);
  RecordingSend network;
  ConnectionCounters counters;
  uint32_t tick = 5000;
  // Each reading adds 100, so the three sends of the first packet start at 5100, 5200 and 5300.
  const TickFunction clock = [&] { return tick += 100; };
  ASSERT_TRUE(SendPacket(packet.data(), 20032, network.Function(), clock, counters));
  EXPECT_EQ(counters.firstSendTick, 5100u);
  EXPECT_EQ(counters.sendingTimeMs, 200u) << "up to the start of the third send";
  EXPECT_EQ(counters.lastSendTick, 5300u);
  ASSERT_TRUE(SendPacket(packet.data(), 20032, network.Function(), clock, counters));
  // The second packet's sends start at 5400, 5500 and 5600, and 5600 - 5100 = 500, so the step
  // between the two packets counts too.
  EXPECT_EQ(counters.sendingTimeMs, 500u) << "the second packet adds to the same connection's time";
  // Bytes per millisecond in whole numbers: 40064 / 500 gives 80.
  EXPECT_EQ(WebcamRate(counters.bytesSent, counters.sendingTimeMs), 40064u / 500);
  // No time has passed yet when a connection has made a single send, and the rate then has to be 0
  // rather than a division by zero.
  EXPECT_EQ(WebcamRate(20032, 0), 0u);

  RecordingSend failing;
  // Index 1 is the second send, so the first chunk of 10000 bytes is counted and the failed one is
  // not.
  failing.failOnCall = 1;
  ConnectionCounters fresh;
  EXPECT_FALSE(SendPacket(packet.data(), 20032, failing.Function(), clock, fresh));
  EXPECT_EQ(failing.asked.size(), 2u) << "nothing more after the failed send";
  EXPECT_EQ(fresh.bytesSent, 10000u);
}

}  // namespace
}  // namespace vizora

// The receiver against senders that send garbage, lie, stop half-way or come and go,
// and viewers that do not read: it drops the bad connections, stays up, keeps its
// memory bounded and keeps serving the viewers it has.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "colour_bars.h"
#include "loopback.h"
#include "mjpeg_viewer.h"
#include "receiver_process.h"
#include "webcam/webcam_sender.h"

namespace vizora {
namespace {

using namespace vizora::testing;

// Freed memory comes back to the system quickly enough to measure under ASan too.
const std::vector<std::string>& ReceiverArguments() {
  static const bool quarantine = [] {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string value = std::string(options != nullptr ? options : "") + ":quarantine_size_mb=8";
    return ::setenv("ASAN_OPTIONS", value.c_str(), 1) == 0;
  }();
  static const std::vector<std::string> arguments = {"--idle-timeout", "1"};
  (void)quarantine;
  return arguments;
}

// Hands `packet` to a connected sender once and waits until it went out.
bool SendOnce(WebcamSender& sender, const std::vector<uint8_t>& packet) {
  if (!WaitUntil([&] { return sender.BeginPacket(); }, 5000)) return false;
  const uint32_t before = sender.PacketsSent();
  sender.HandOver(packet.data(), static_cast<uint32_t>(packet.size()));
  return WaitUntil([&] { return sender.PacketsSent() > before; }, 5000);
}

std::vector<uint8_t> WithLength(std::vector<uint8_t> packet, uint32_t length) {
  StoreLittleEndian32(packet.data() + kJpegLengthOffset, length);
  return packet;
}

class ReceiverHostileTest : public ::testing::Test {
 protected:
  ReceiverHostileTest() : receiver_(ReceiverArguments()) {}
  void SetUp() override { ASSERT_TRUE(receiver_.started()) << receiver_.Errors(); }
  void TearDown() override { EXPECT_EQ(receiver_.Stop(), 0) << receiver_.Errors(); }

  // A well-behaved sender delivers `jpeg`, then leaves.
  void Deliver(const std::vector<uint8_t>& jpeg, int width, int height) {
    WebcamSender sender;
    ASSERT_TRUE(sender.Start("127.0.0.1", receiver_.senderPort()));
    ASSERT_TRUE(WaitUntil([&] { return sender.Connected(); }, 5000)) << receiver_.Errors();
    ASSERT_TRUE(SendOnce(sender, PacketOf(jpeg, width, height)));
    ASSERT_TRUE(WaitUntil([&] { return HttpGet(receiver_.httpPort(), "/snapshot.jpg").body == jpeg; }, 5000));
    sender.Stop();
  }

  ReceiverProcess receiver_;
};

TEST_F(ReceiverHostileTest, BadSendersAreDroppedAndViewersKeepTheirPicture) {
  const std::vector<uint8_t> good = ColourBarsJpeg(64, 48);
  Deliver(good, 64, 48);
  MjpegViewer viewer;
  ASSERT_TRUE(viewer.Open(receiver_.httpPort()));
  ASSERT_EQ(viewer.NextPicture(3000), good);
  const long baseline = receiver_.ResidentKiB();

  const std::vector<uint8_t> packet = PacketOf(NoiseJpeg(64, 48, 1), 64, 48);
  std::vector<uint8_t> garbage(64 << 10);
  std::mt19937 random(7);
  for (auto& byte : garbage) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> wrongSize = packet;
  wrongSize[kPictureSizeOffset] = 65;
  std::vector<uint8_t> brokenJpeg = packet;
  for (size_t i = 60; i < brokenJpeg.size(); ++i) brokenJpeg[i] = static_cast<uint8_t>(random());
  const std::vector<uint8_t> half(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(packet.size() / 2));

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hangUp;  // the sender closes after its bytes; otherwise it stalls
    const char* message;
  } cases[] = {
      {"garbage", garbage, false, "not a Vizora webcam packet"},
      {"zero length", WithLength(packet, 0), false, "JPEG length 0 out of range"},
      {"4 GiB length", WithLength(packet, 0xFFFFFFFF), false, "JPEG length 4294967295 out of range"},
      {"size field disagrees", wrongSize, false, "size field 65x48 disagrees"},
      {"broken JPEG", brokenJpeg, false, "broken JPEG stream"},
      {"truncated mid-packet", half, true, "truncated packet"},
      {"stalled mid-packet", half, false, "nothing received for 1 s"},
  };
  for (const auto& c : cases) {
    const int sender = ConnectToLoopback(receiver_.senderPort());
    ASSERT_GE(sender, 0) << c.name;
    EXPECT_EQ(ReadExactly(sender, 4, 3000), std::vector<uint8_t>(kReceiverGreeting.begin(), kReceiverGreeting.end()))
        << c.name;
    WriteAll(sender, c.bytes.data(), c.bytes.size());
    if (c.hangUp) {
      ::close(sender);
    } else {
      // While the connection is being judged (or stalls), viewers are served.
      EXPECT_EQ(HttpGet(receiver_.httpPort(), "/snapshot.jpg", 500).body, good) << c.name;
      EXPECT_TRUE(ClosedWithin(sender, 5000)) << c.name << ": the receiver drops it";
      ::close(sender);
    }
    EXPECT_TRUE(WaitUntil([&] { return receiver_.Errors().find(c.message) != std::string::npos; }, 3000))
        << c.name << "\n" << receiver_.Errors();
    ASSERT_TRUE(receiver_.Alive()) << c.name;
    EXPECT_EQ(HttpGet(receiver_.httpPort(), "/snapshot.jpg").body, good) << c.name;
  }

  // Senders that come and go, half of them before reading the greeting. A connection
  // that comes before the receiver has seen the previous one leave is refused like a
  // second sender; it tries again, for as long as a busy machine may keep the receiver
  // from seeing the previous one go.
  for (int cycle = 0; cycle < 200; ++cycle) {
    const bool greeted = WaitUntil(
        [&] {
          const int sender = ConnectToLoopback(receiver_.senderPort());
          const bool answered = sender >= 0 && ReadExactly(sender, 4, 3000).size() == 4;
          if (sender >= 0) ::close(sender);
          return answered;
        },
        5000);
    ASSERT_TRUE(greeted) << cycle;
    const int quick = ConnectToLoopback(receiver_.senderPort());
    ASSERT_GE(quick, 0) << cycle;
    ::close(quick);
  }
  ASSERT_TRUE(receiver_.Alive());
  EXPECT_LT(receiver_.ResidentKiB() - baseline, 32 * 1024) << "memory stays bounded";

  // A good sender afterwards reaches the viewer that stayed all along.
  const std::vector<uint8_t> next = ColourBarsJpeg(32, 16);
  Deliver(next, 32, 16);
  std::vector<uint8_t> seen;
  while (!(seen = viewer.NextPicture(3000)).empty() && seen != next) {
  }
  EXPECT_EQ(seen, next);
}

TEST_F(ReceiverHostileTest, ASlowViewerSkipsFramesWithoutHoldingThemOrSlowingOthers) {
  const long baseline = receiver_.ResidentKiB();
  MjpegViewer stalled;
  ASSERT_TRUE(stalled.Open(receiver_.httpPort(), false));  // never reads

  std::atomic<int> pictures{0};
  std::atomic<bool> stop{false};
  std::vector<uint8_t> lastSeen;
  MjpegViewer fast;
  ASSERT_TRUE(fast.Open(receiver_.httpPort()));
  std::thread reader([&] {
    while (!stop) {
      std::vector<uint8_t> picture = fast.NextPicture(200);
      if (picture.empty()) continue;
      ++pictures;
      lastSeen = std::move(picture);
    }
  });

  // Large pictures as fast as the sender takes them: queued for the stalled viewer,
  // they would come to hundreds of megabytes. (Made before the sender connects: the
  // receiver drops a sender that is silent for a second.)
  const std::vector<uint8_t> noise[2] = {PacketOf(NoiseJpeg(1280, 960, 1), 1280, 960),
                                         PacketOf(NoiseJpeg(1280, 960, 2), 1280, 960)};
  const std::vector<uint8_t> bars = ColourBarsJpeg(1280, 960);
  const std::vector<uint8_t> barsPacket = PacketOf(bars, 1280, 960);
  WebcamSender sender;
  ASSERT_TRUE(sender.Start("127.0.0.1", receiver_.senderPort()));
  ASSERT_TRUE(WaitUntil([&] { return sender.Connected(); }, 5000));
  long peak = 0;
  for (int frame = 0; frame < 100; ++frame) {
    ASSERT_TRUE(SendOnce(sender, noise[frame % 2])) << frame << receiver_.Errors();
    peak = std::max(peak, receiver_.ResidentKiB());
  }
  ASSERT_TRUE(SendOnce(sender, barsPacket));
  const bool arrived = WaitUntil([&] { return pictures > 0 && !stop && receiver_.Alive(); }, 1) &&
                       WaitUntil([&] { return HttpGet(receiver_.httpPort(), "/snapshot.jpg").body == bars; }, 5000);
  EXPECT_TRUE(arrived);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  reader.join();
  EXPECT_EQ(lastSeen, bars) << "the reading viewer is not held back by the stalled one";
  EXPECT_GT(pictures, 10);
  EXPECT_LT(peak - baseline, 64 * 1024) << "one picture per viewer at most, not a queue (100 x 1.5 MB sent)";
  sender.Stop();
}

}  // namespace
}  // namespace vizora

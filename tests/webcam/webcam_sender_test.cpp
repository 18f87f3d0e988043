// The sender against a small receiver written here, on loopback.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "loopback.h"
#include "webcam/webcam_sender.h"

namespace vizora {
namespace {

using testing::AcceptWithin;
using testing::ClosedWithin;
using testing::ReadExactly;
using testing::WaitUntil;

// "about 100 ms", with room for a loaded machine and the sanitizers.
constexpr int kStopLimitMs = 300;

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

void Greet(const Socket& peer, size_t from = 0, size_t to = 4) {
  ASSERT_TRUE(testing::WriteAll(peer.fd(), kReceiverGreeting.data() + from, to - from));
}

// A packet as the frame consumer builds it, with a recognisable JPEG part.
std::vector<uint8_t> MakePacket(uint32_t jpegLength, uint8_t seed) {
  std::vector<uint8_t> packet(kPacketHeaderSize + jpegLength);
  for (size_t i = kPacketHeaderSize; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 13 + seed);
  WritePacketFields(packet.data(), {jpegLength, 77, 640, 480, 0});
  return packet;
}

bool Send(WebcamSender& sender, const std::vector<uint8_t>& packet, uint32_t tag = 0) {
  if (!sender.BeginPacket()) return false;
  sender.HandOver(packet.data(), static_cast<uint32_t>(packet.size()), tag);
  return true;
}

int64_t MillisecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class WebcamSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = Socket(testing::ListenOnLoopback(port_));
    ASSERT_GE(listener_.fd(), 0);
  }

  // Starts the sender by host name and takes its connection, greeted.
  Socket Connect() {
    EXPECT_TRUE(sender_.Start("localhost", port_));
    Socket peer(AcceptWithin(listener_.fd(), 3000));
    EXPECT_GE(peer.fd(), 0);
    Greet(peer);
    EXPECT_TRUE(WaitUntil([&] { return sender_.Connected(); }, 3000));
    return peer;
  }

  // Packets live until the sender has stopped: it may still be sending one when a
  // test ends.
  const std::vector<uint8_t>& Packet(uint32_t jpegLength, uint8_t seed) {
    return packets_.emplace_back(MakePacket(jpegLength, seed));
  }

  uint16_t port_ = 0;
  Socket listener_;
  std::deque<std::vector<uint8_t>> packets_;
  WebcamSender sender_;
};

TEST_F(WebcamSenderTest, ConnectsByHostNameAfterTheGreetingAndSendsThePacketAsItIs) {
  EXPECT_FALSE(sender_.BeginPacket()) << "nothing is taken before Start";
  ASSERT_TRUE(sender_.Start("localhost", port_));
  EXPECT_FALSE(sender_.Start("localhost", port_)) << "already running";
  Socket peer(AcceptWithin(listener_.fd(), 3000));
  ASSERT_GE(peer.fd(), 0);
  EXPECT_FALSE(sender_.BeginPacket()) << "frames are dropped until the first connection";
  EXPECT_FALSE(sender_.Status().connected);
  Greet(peer);
  ASSERT_TRUE(WaitUntil([&] { return sender_.Connected(); }, 3000));

  const std::vector<uint8_t>& packet = Packet(20000, 1);
  ASSERT_TRUE(Send(sender_, packet, 0xC0FFEE));
  EXPECT_EQ(ReadExactly(peer.fd(), 20032, 3000), packet);
  ASSERT_TRUE(WaitUntil([&] { return sender_.PacketsSent() == 1 && !sender_.Busy(); }, 3000));
  EXPECT_EQ(sender_.DeliveredTag(), 0xC0FFEEu);
  EXPECT_FALSE(sender_.LastSendFailed());
  const WebcamStatus status = sender_.Status();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.attempts, 0);
  EXPECT_EQ(status.bytesSent, 20032u);
  EXPECT_NE(sender_.LastSendTick(), 0u);

  sender_.Stop();
  EXPECT_TRUE(ClosedWithin(peer.fd(), 1000)) << "Stop closes the connection";
  EXPECT_FALSE(sender_.Status().connected);
}

TEST_F(WebcamSenderTest, GreetingDecidesWhetherTheConnectionIsKept) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::vector<uint8_t>>> writes;  // delay in ms, bytes
    bool kept;
  } cases[] = {
      {"in two parts within 1000 ms", {{0, {'V', 'Z'}}, {500, {'R', 'X'}}}, true},
      {"none", {}, false},
      {"too late", {{0, {'V', 'Z', 'R'}}, {1300, {'X'}}}, false},
      {"wrong letters", {{0, {'V', 'Z', 'R', 'Y'}}}, false},
  };
  for (const auto& c : cases) {
    WebcamSender sender;
    ASSERT_TRUE(sender.Start("127.0.0.1", port_)) << c.name;
    Socket peer(AcceptWithin(listener_.fd(), 3000));
    ASSERT_GE(peer.fd(), 0) << c.name;
    const auto accepted = std::chrono::steady_clock::now();
    for (const auto& [delay, bytes] : c.writes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      testing::WriteAll(peer.fd(), bytes.data(), bytes.size());
    }
    if (c.kept) {
      EXPECT_TRUE(WaitUntil([&] { return sender.Connected(); }, 3000)) << c.name;
      EXPECT_FALSE(ClosedWithin(peer.fd(), 300)) << c.name;
      continue;
    }
    EXPECT_TRUE(ClosedWithin(peer.fd(), 3000)) << c.name;
    const auto waited = std::chrono::steady_clock::now() - accepted;
    if (c.writes.empty()) {
      EXPECT_GE(waited, std::chrono::milliseconds(950)) << c.name;
      EXPECT_LE(waited, std::chrono::milliseconds(2000)) << c.name;
    }
    EXPECT_TRUE(WaitUntil([&] { return sender.Status().attempts >= 1; }, 3000)) << c.name << ": the overlay counts up";
    EXPECT_FALSE(sender.Connected()) << c.name;
    // The next attempt follows at once.
    Socket again(AcceptWithin(listener_.fd(), 3000));
    EXPECT_GE(again.fd(), 0) << c.name;
  }
}

TEST_F(WebcamSenderTest, FrameHandedOverDuringASendIsDroppedAndTheNextGoesOut) {
  Socket peer = Connect();
  // Larger than the socket buffers, so the send blocks while the peer does not read.
  const std::vector<uint8_t>& big = Packet(16u << 20, 2);
  ASSERT_TRUE(Send(sender_, big));
  ASSERT_TRUE(WaitUntil([&] { return sender_.Busy(); }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sender_.Busy()) << "still sending: the peer reads nothing";
  EXPECT_FALSE(sender_.BeginPacket()) << "the frame is dropped, not queued";

  EXPECT_EQ(ReadExactly(peer.fd(), big.size(), 10000), big);
  ASSERT_TRUE(WaitUntil([&] { return !sender_.Busy(); }, 3000));
  const std::vector<uint8_t>& next = Packet(3000, 3);
  ASSERT_TRUE(Send(sender_, next));
  EXPECT_EQ(ReadExactly(peer.fd(), next.size(), 3000), next);
  EXPECT_FALSE(ClosedWithin(peer.fd(), 100)) << "nothing else follows";
  EXPECT_EQ(sender_.PacketsSent(), 2u);
}

TEST_F(WebcamSenderTest, StallRuleDropsTheConnectionAndTheNewestFrameGoesOutOnTheNextOne) {
  Socket peer = Connect();
  const std::vector<uint8_t>& first = Packet(1000, 4);
  ASSERT_TRUE(Send(sender_, first));
  ASSERT_EQ(ReadExactly(peer.fd(), first.size(), 3000), first);
  ASSERT_TRUE(WaitUntil([&] { return !sender_.Busy(); }, 3000));

  const uint32_t last = sender_.LastSendTick();
  EXPECT_FALSE(sender_.DropIfStalled(last + kStallLimitMs));
  EXPECT_TRUE(sender_.Connected());
  EXPECT_TRUE(sender_.DropIfStalled(last + kStallLimitMs + 1));
  EXPECT_FALSE(sender_.Connected());
  EXPECT_EQ(sender_.LastSendTick(), 0u);
  EXPECT_FALSE(sender_.DropIfStalled(last + 100000)) << "no send since the drop: the rule waits";
  EXPECT_TRUE(ClosedWithin(peer.fd(), 1000));

  // The sender notices at its next packet, which fails, and connects again.
  const std::vector<uint8_t>& lost = Packet(1000, 5);
  ASSERT_TRUE(Send(sender_, lost));
  Socket second(AcceptWithin(listener_.fd(), 3000));
  ASSERT_GE(second.fd(), 0);
  EXPECT_TRUE(sender_.LastSendFailed());
  // Frames handed over while it connects wait; the newest replaces the older.
  const std::vector<uint8_t>& older = Packet(1000, 6);
  const std::vector<uint8_t>& newest = Packet(1200, 7);
  ASSERT_TRUE(Send(sender_, older));
  ASSERT_TRUE(Send(sender_, newest));
  Greet(second);
  EXPECT_EQ(ReadExactly(second.fd(), newest.size(), 3000), newest);
  EXPECT_FALSE(ClosedWithin(second.fd(), 100)) << "the older frame is not sent";
}

TEST_F(WebcamSenderTest, StopEndsTheThreadWithinAbout100MsWhateverItWaitsFor) {
  // "refused": the connect retries 500 ms apart; "blocked connect": the listener's
  // queue is full, so the connect hangs; "greeting": connected, no greeting yet;
  // "sending": the peer reads nothing; "idle": connected, waiting for a frame.
  uint16_t fullPort = 0;
  Socket full(testing::ListenOnLoopback(fullPort, 0));
  std::vector<Socket> queued;
  for (int i = 0; i < 4; ++i) queued.emplace_back(testing::StartConnectToLoopback(fullPort));

  uint16_t closedPort = 0;
  { Socket closed(testing::ListenOnLoopback(closedPort)); }

  const std::vector<uint8_t>& big = Packet(16u << 20, 8);
  const struct {
    const char* name;
    uint16_t port;
    int greetAndSend;  // 0 nothing, 1 greet, 2 greet and send a big packet
  } cases[] = {
      {"refused", closedPort, 0}, {"blocked connect", fullPort, -1}, {"greeting", port_, 0},
      {"sending", port_, 2},      {"idle", port_, 1},
  };
  for (const auto& c : cases) {
    WebcamSender sender;
    ASSERT_TRUE(sender.Start("127.0.0.1", c.port)) << c.name;
    Socket peer;
    if (c.port == port_) {
      peer = Socket(AcceptWithin(listener_.fd(), 3000));
      if (c.greetAndSend >= 1) {
        Greet(peer);
        ASSERT_TRUE(WaitUntil([&] { return sender.Connected(); }, 3000)) << c.name;
      }
      if (c.greetAndSend == 2) {
        ASSERT_TRUE(Send(sender, big)) << c.name;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(MillisecondsOf([&] { sender.Stop(); }), kStopLimitMs) << c.name;
    EXPECT_FALSE(sender.Running()) << c.name;
  }
}

// A host that cannot be found is one attempt as long as a refused connection (10 tries
// 500 ms apart), not one per failed lookup: the lookup of a ".invalid" name fails at once, so
// without the pause the overlay would race through dozens of attempts in a second.
TEST_F(WebcamSenderTest, UnknownHostIsTriedAtTheRefusedPaceAndStopsAtOnce) {
  ASSERT_TRUE(sender_.Start("no-such-host.invalid", port_));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(sender_.Status().attempts, 0);
  EXPECT_FALSE(sender_.Connected());
  EXPECT_LT(MillisecondsOf([&] { sender_.Stop(); }), kStopLimitMs);
  // And it can be started again.
  Socket peer = Connect();
  EXPECT_TRUE(sender_.Connected());
}

}  // namespace
}  // namespace vizora

// The webcam stream of the control core: the capture action starts and stops the
// sender, and the frame consumer turns frames into packets, fed here frame by frame
// with the frame tick set by the test, to a small receiver on loopback.

#include "core/webcam_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "colour_bars.h"
#include "core/capture_actions.h"
#include "core/program.h"
#include "loopback.h"
#include "media/builtin_encoder.h"
#include "platform/key_map.h"

namespace vizora {
namespace {

using testing::AcceptWithin;
using testing::ReadExactly;
using testing::WaitUntil;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A camera that accepts everything and delivers nothing: frames come from the test.
int32_t Accept() { return 1; }
int32_t AcceptSensor(int32_t*) { return 1; }
int32_t AcceptBegin(BeginParams*) { return 1; }
int32_t AcceptProperty(int32_t, int32_t) { return 1; }
int32_t AcceptQuery(int32_t, int32_t*) { return 1; }
int32_t AcceptRead(int32_t, uint16_t*) { return 1; }
const CaptureBackend kSilentCamera{AcceptSensor, AcceptBegin, Accept,         Accept, AcceptProperty,
                                   AcceptQuery,  AcceptRead,  AcceptProperty, nullptr};

// The test picture's bars as the camera delivers them: packed 4:2:2, black on the left.
std::vector<uint8_t> CameraBars(int width, int height) {
  static constexpr uint8_t kCb[8] = {128, 16, 166, 54, 202, 90, 240, 128};
  static constexpr uint8_t kY[8] = {235, 211, 170, 145, 106, 81, 41, 16};
  static constexpr uint8_t kCr[8] = {128, 146, 16, 34, 222, 240, 109, 128};
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int pair = 0; pair < width / 2; ++pair) {
      const int column = 7 - 8 * pair / (width / 2);
      uint8_t* at = &frame[(static_cast<size_t>(y) * width + 2 * pair) * 2];
      at[0] = kCb[column];
      at[1] = kY[column];
      at[2] = kCr[column];
      at[3] = kY[column];
    }
  }
  return frame;
}

struct Packet {
  uint32_t word1 = 0, word2 = 0, length = 0, tick = 0;
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> jpeg;  // the first 8 bytes put back
};

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Socket() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class WebcamStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(program_); }

  void Prepare(Program& program) {
    SetDefaultKeyLists(program.renderer, platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation(program);
    CreateBuiltinEncoder(encoder_);
    program.jpeg.settings.builtin = &encoder_;
    program.work.Resize(kWidth, static_cast<int32_t>((BuiltinStreamCapacity(kWidth, kHeight) + 639) / 640));
    program.settings.CaptureMode.current = kModeWebcam;
    program.settings.WebcamServer.current = 1;
    SetWebcamHostLabel(program.settings, "127.0.0.1");
  }

  // Starts the stream the way the capture action does, towards the test's receiver,
  // and takes the connection with the greeting.
  Socket Start(Program& program, int32_t orientation = 0) {
    EXPECT_EQ(ConfigureJpeg(program.jpeg, kWidth, kHeight, 75, kSampling422, 1, 1, orientation), 1);
    EXPECT_TRUE(StartWebcamStream(program, port_));
    program.state = CaptureState::kCapturing;
    Socket peer(AcceptWithin(listener_.fd(), 5000));
    EXPECT_GE(peer.fd(), 0);
    EXPECT_TRUE(testing::WriteAll(peer.fd(), kReceiverGreeting.data(), kReceiverGreeting.size()));
    EXPECT_TRUE(WaitUntil([&] { return program.webcam.sender.Connected(); }, 5000));
    return peer;
  }

  // One frame through the consumer, once the sender is free for it.
  void Consume(Program& program, std::vector<uint8_t> pixels, uint32_t tick, int32_t format = kUyvy422) {
    ASSERT_TRUE(WaitUntil([&] { return !program.webcam.sender.Busy(); }, 5000));
    program.renderer.frameTick = tick;
    CaptureFrame frame{kWidth, kHeight, format, pixels.data()};
    ConsumeWebcamFrame(program, frame);
  }

  static Packet Receive(const Socket& peer) {
    Packet packet;
    const std::vector<uint8_t> header = ReadExactly(peer.fd(), kPacketHeaderSize, 5000);
    if (header.size() != kPacketHeaderSize) return packet;
    packet.word1 = LoadLittleEndian32(&header[20]);
    packet.word2 = LoadLittleEndian32(&header[24]);
    packet.length = LoadLittleEndian32(&header[28]);
    if (packet.length < 8 || packet.length > (16u << 20)) return packet;
    std::vector<uint8_t> body = ReadExactly(peer.fd(), packet.length, 5000);
    if (body.size() != packet.length) return packet;
    packet.tick = LoadLittleEndian32(&body[0]);
    packet.width = static_cast<uint16_t>(body[4] | body[5] << 8);
    packet.height = static_cast<uint16_t>(body[6] | body[7] << 8);
    std::memcpy(body.data(), kJpegLead.data(), kJpegLead.size());
    packet.jpeg = std::move(body);
    return packet;
  }

  void TearDown() override {
    program_.webcam.sender.Stop();
    screen_.webcam.sender.Stop();
  }

  uint16_t port_ = 0;
  Socket listener_{testing::ListenOnLoopback(port_)};
  BuiltinJpegEncoder encoder_;
  Program program_;
  Program screen_{true};
};

TEST_F(WebcamStreamTest, EachFrameGoesOutAsAPacketWithItsTickAndTheTransmittedSize) {
  const struct {
    int32_t orientation;
    uint16_t width, height;
  } cases[] = {{0, kWidth, kHeight}, {1, kHeight, kWidth}, {2, kWidth, kHeight}, {3, kHeight, kWidth}};
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    Socket peer = Start(program_, c.orientation);
    for (uint32_t tick : {1000u, 1040u}) {
      Consume(program_, CameraBars(kWidth, kHeight), tick);
      const Packet packet = Receive(peer);
      EXPECT_EQ(packet.word1, kStreamWord1);
      EXPECT_EQ(packet.word2, kStreamWord2);
      EXPECT_EQ(packet.tick, tick);
      EXPECT_EQ(packet.width, c.width);
      EXPECT_EQ(packet.height, c.height);
      int width = 0, height = 0;
      const std::vector<uint8_t> rgb = testing::DecodeToRgb(packet.jpeg, width, height);
      ASSERT_EQ(width, c.width) << "the size fields are the JPEG's own";
      ASSERT_EQ(height, c.height);
      if (c.orientation == 0) {
        EXPECT_TRUE(testing::ShowsTestPicture(rgb.data(), width, height, width * 3));
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return !program_.webcam.sender.Busy(); }, 5000));
    EXPECT_EQ(program_.webcam.framesEncoded, 2u);
    // The overlay's figures are those of the connection.
    const WebcamProgress& shown = program_.progress.webcam;
    EXPECT_TRUE(shown.connected);
    EXPECT_GT(shown.bytesSent, 0u);
    StopWebcamStream(program_);
    EXPECT_EQ(program_.state, CaptureState::kIdle);
    EXPECT_FALSE(program_.webcam.sender.Running());
  }
}

// No successful send for more than 32768 ms by the frame clock: the connection is made
// anew, and the stream goes on over the new one.
TEST_F(WebcamStreamTest, StallRuleDropsTheConnectionByTheFrameTick) {
  Socket peer = Start(program_);
  const std::vector<uint8_t> bars = CameraBars(kWidth, kHeight);
  Consume(program_, bars, 5000);
  ASSERT_EQ(Receive(peer).tick, 5000u);
  ASSERT_TRUE(WaitUntil([&] { return program_.webcam.sender.LastSendTick() != 0; }, 5000));
  const uint32_t lastSend = program_.webcam.sender.LastSendTick();

  Consume(program_, bars, lastSend + kStallLimitMs);
  EXPECT_EQ(Receive(peer).tick, lastSend + kStallLimitMs) << "32768 ms is not yet a stall";
  ASSERT_TRUE(WaitUntil([&] { return !program_.webcam.sender.Busy(); }, 5000));
  Consume(program_, bars, program_.webcam.sender.LastSendTick() + kStallLimitMs + 1);
  EXPECT_TRUE(testing::ClosedWithin(peer.fd(), 5000)) << "a stall drops the connection";

  Socket again(AcceptWithin(listener_.fd(), 5000));
  ASSERT_GE(again.fd(), 0) << "the sender connects anew";
  ASSERT_TRUE(testing::WriteAll(again.fd(), kReceiverGreeting.data(), kReceiverGreeting.size()));
  ASSERT_TRUE(WaitUntil([&] { return program_.webcam.sender.Connected(); }, 5000));
  Consume(program_, bars, 90000);
  EXPECT_EQ(Receive(again).tick, 90000u);
}

// Recording the screen: a screen equal to the one last sent is not encoded again, the
// JPEG in the buffer goes out with the new tick. A black screen (checksum 0) is still
// encoded first, and after a failed send the screen is encoded anew.
TEST_F(WebcamStreamTest, UnchangedScreenIsSentAgainWithoutEncoding) {
  Prepare(screen_);
  Socket peer = Start(screen_);
  const std::vector<uint8_t> black(static_cast<size_t>(kWidth) * kHeight * 2, 0);
  std::vector<uint8_t> pattern(black.size());
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 / 640);

  const struct {
    const std::vector<uint8_t>* screen;
    bool reused;
  } frames[] = {{&black, false}, {&black, true}, {&black, true}, {&pattern, false}, {&pattern, true}, {&black, false}};
  std::vector<uint8_t> previous;
  uint32_t tick = 100;
  uint32_t encoded = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE("frame at " + std::to_string(tick));
    Consume(screen_, *f.screen, tick, kRgb565);
    const Packet packet = Receive(peer);
    EXPECT_EQ(packet.tick, tick);
    if (!f.reused) ++encoded;
    EXPECT_EQ(screen_.webcam.framesEncoded, encoded);
    int width = 0, height = 0;
    EXPECT_FALSE(testing::DecodeToRgb(packet.jpeg, width, height).empty());
    if (f.reused) {
      EXPECT_EQ(packet.jpeg, previous) << "the same JPEG again";
    }
    previous = packet.jpeg;
    tick += 10;
  }
  EXPECT_EQ(screen_.webcam.framesReused, 3u);

  // The receiver goes away: once a send has failed, the screen is encoded for every
  // frame (nothing confirms the JPEG in the buffer reached anyone).
  peer.Close();
  WebcamSender& sender = screen_.webcam.sender;
  // Frames keep coming until a send has failed: the first ones after the close may
  // still reach the socket's buffer, and a frame that finds the sender busy is dropped.
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (sender.Busy()) return false;
        if (sender.LastSendFailed()) return true;
        Consume(screen_, black, tick += 10, kRgb565);
        return false;
      },
      5000));
  encoded = screen_.webcam.framesEncoded;
  Consume(screen_, black, tick += 10, kRgb565);
  EXPECT_EQ(screen_.webcam.framesEncoded, encoded + 1);
}

// The Action key in the Webcam mode: "Auto" is the synchronisation link's peer on port
// 2047, the second choice the configured host; a second Action stops the stream at
// once, also while the sender is still trying to connect.
TEST_F(WebcamStreamTest, ActionStartsTowardsTheChosenHostAndStopsWhileConnecting) {
  program_.camera.SetUp({&kSilentCamera, nullptr, false, {0, 0}, Rect{}, nullptr});
  ASSERT_EQ(program_.camera.OpenCamera(), 1);
  program_.camera.RefreshGeometry();
  const int32_t action = program_.renderer.activeKeys.start;
  const struct {
    int32_t choice;
    const char* label;
    const char* host;
  } cases[] = {{0, "192.0.2.7", "ppp_peer"}, {1, "192.0.2.7", "192.0.2.7"}, {1, "", "ppp_peer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    program_.settings.WebcamServer.current = c.choice;
    SetWebcamHostLabel(program_.settings, c.label);
    ASSERT_TRUE(CaptureAction(program_, action));
    ASSERT_EQ(program_.state, CaptureState::kCapturing);
    EXPECT_EQ(program_.webcam.sender.host(), c.host);
    EXPECT_EQ(program_.webcam.sender.port(), 2047);
    // Let it get into its connection attempts (a name lookup, a connect to nowhere).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(CaptureAction(program_, action));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(program_.state, CaptureState::kIdle);
    EXPECT_FALSE(program_.webcam.sender.Running());
#ifndef VIZORA_SANITIZED
    EXPECT_LT(took, std::chrono::milliseconds(300)) << "about 100 ms";
#endif
  }
  program_.camera.CloseCamera();
}

}  // namespace
}  // namespace vizora

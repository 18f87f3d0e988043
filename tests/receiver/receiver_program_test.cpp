// vizora-receiver fed by the webcam sender on loopback, watched by independent
// viewers: libjpeg-turbo, ffprobe and a headless Chromium.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "colour_bars.h"
#include "loopback.h"
#include "mjpeg_viewer.h"
#include "receiver_process.h"
#include "viewer_tools.h"
#include "webcam/webcam_sender.h"

namespace vizora {
namespace {

using namespace vizora::testing;

// The ffprobe and recording tests spell this size out as 320 and 240 in their expected texts, so a
// change here must be made there too.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The sender streaming one picture at 25 frames per second until it is destroyed.
class Streaming {
 public:
  // The packet is complete before the thread starts, and the thread only reads it afterwards. The
  // check is an EXPECT because a constructor cannot hold an ASSERT, which returns from its
  // function.
  Streaming(uint16_t port, const std::vector<uint8_t>& jpeg, int width, int height) {
    packet_ = PacketOf(jpeg, width, height);
    EXPECT_TRUE(sender_.Start("127.0.0.1", port));
    thread_ = std::thread([this] {
      while (!stop_) {
        // When the sender cannot take a packet, this round is skipped rather than waited for. The
        // 40 ms pause gives at most 1000 / 40 = 25 rounds per second.
        if (sender_.BeginPacket()) sender_.HandOver(packet_.data(), static_cast<uint32_t>(packet_.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
  }
  // The thread uses sender_, so it must have ended before the sender is stopped. Destroying a
  // std::thread that was not joined would end the whole test program.
  ~Streaming() {
    stop_ = true;
    thread_.join();
    sender_.Stop();
  }
  const WebcamSender& sender() const { return sender_; }

 private:
  std::vector<uint8_t> packet_;
  WebcamSender sender_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own receiver that has
// not seen a picture. TearDown also makes a clean exit after SIGTERM part of every test here.
class ReceiverProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(receiver_.started()) << receiver_.Errors(); }
  void TearDown() override { EXPECT_EQ(receiver_.Stop(), 0) << receiver_.Errors(); }

  // Asks again until a picture is there or 5 s have passed. On a timeout the last reply comes back
  // as it was, so the caller has to check the status.
  HttpReply SnapshotOnceThere() {
    HttpReply reply;
    WaitUntil([&] { return (reply = HttpGet(receiver_.httpPort(), "/snapshot.jpg")).status == 200; }, 5000);
    return reply;
  }

  ReceiverProcess receiver_;
  const std::vector<uint8_t> bars_ = ColourBarsJpeg(kWidth, kHeight);
};

TEST_F(ReceiverProgramTest, SnapshotIsThePictureSentWithItsLeadingBytesRestored) {
  // This must run before the stream starts, since the 503 is only there while no picture has
  // arrived.
  EXPECT_EQ(HttpGet(receiver_.httpPort(), "/snapshot.jpg").status, 503) << "no picture yet";
  Streaming stream(receiver_.senderPort(), bars_, kWidth, kHeight);
  const HttpReply snapshot = SnapshotOnceThere();
  ASSERT_EQ(snapshot.status, 200);
  EXPECT_NE(snapshot.headers.find("Content-Type: image/jpeg"), std::string::npos);
  EXPECT_EQ(snapshot.body, bars_);
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = DecodeToRgb(snapshot.body, width, height);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  // The last argument is the length of a row in bytes: three per pixel without padding, 320 * 3 =
  // 960.
  EXPECT_TRUE(ShowsColourBars(rgb.data(), width, height, width * 3));

  const HttpReply page = HttpGet(receiver_.httpPort(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(std::string(page.body.begin(), page.body.end()).find("src=\"/stream.mjpg\""), std::string::npos);
  EXPECT_EQ(HttpGet(receiver_.httpPort(), "/etc/passwd").status, 404);

  MjpegViewer viewer;
  ASSERT_TRUE(viewer.Open(receiver_.httpPort()));
  // The stream repeats one packet, so each part must hold the same bytes, whichever frame the
  // viewer joins at.
  EXPECT_EQ(viewer.NextPicture(3000), bars_);
  EXPECT_EQ(viewer.frameTick(), 1234u) << "each part carries its packet's frame tick";
  EXPECT_EQ(viewer.NextPicture(3000), bars_) << "one part per frame";
}

TEST_F(ReceiverProgramTest, FfprobeReadsTheStreamAsMotionJpeg) {
  Streaming stream(receiver_.senderPort(), bars_, kWidth, kHeight);
  ASSERT_EQ(SnapshotOnceThere().status, 200);
  int status = -1;
  const std::string output = ProbeStream(receiver_.httpPort(), status);
  EXPECT_EQ(status, 0) << output;
  // ProbeStream merges ffprobe's stderr into its output, so a complaint fails this comparison even
  // when the size is right.
  EXPECT_EQ(output, "mjpeg,320,240\n");
}

TEST_F(ReceiverProgramTest, HeadlessChromiumShowsThePictureOnThePage) {
  Streaming stream(receiver_.senderPort(), bars_, kWidth, kHeight);
  ASSERT_EQ(SnapshotOnceThere().status, 200);
  std::string error;
  const std::vector<uint8_t> shot = PageScreenshot(receiver_.httpPort(), kWidth, kHeight, error);
  ASSERT_FALSE(shot.empty()) << error;
  EXPECT_TRUE(ShowsColourBars(shot.data(), kWidth, kHeight, kWidth * 3)) << "the page shows the picture";
  EXPECT_TRUE(receiver_.Alive());
}

TEST_F(ReceiverProgramTest, ASecondSenderIsRefusedWhileOneStreams) {
  Streaming stream(receiver_.senderPort(), bars_, kWidth, kHeight);
  // Without this wait the connection made below could reach the receiver first and be taken as the
  // only sender.
  ASSERT_TRUE(WaitUntil([&] { return stream.sender().Connected(); }, 5000));
  for (int i = 1; i <= 2; ++i) {
    const int second = ConnectToLoopback(receiver_.senderPort());
    ASSERT_GE(second, 0);
    EXPECT_TRUE(ClosedWithin(second, 2000)) << "closed at once, without a greeting";
    ::close(second);
    // The closing words carry the running count, so the second round looks for "2 refused so far)"
    // and cannot be satisfied by the message of the first.
    const std::string counted = std::to_string(i) + " refused so far)";
    EXPECT_TRUE(WaitUntil([&] { return receiver_.Errors().find(counted) != std::string::npos; }, 2000))
        << receiver_.Errors();
  }
  EXPECT_TRUE(stream.sender().Connected()) << "the first sender goes on";
}


// --record: the pictures as they arrived, in a Motion-JPEG AVI that ffmpeg reads
// without complaint, at the size of the first picture and the chosen rate. A sender
// with another picture size is left out, and the time without a sender is not in
// the movie; SIGTERM finishes the file.
TEST(ReceiverRecording, WritesWhatArrivesAsAMovieFinishedAtTheEnd) {
  // Declared before the receiver and so destroyed after it: the folder is still there while the
  // receiver finishes its file, even when a failed check leaves the test early.
  ScratchFolder folder;
  const std::string movie = folder.path() + "/watched.avi";
  ReceiverProcess receiver({"--record", movie, "--record-fps", "25"});
  ASSERT_TRUE(receiver.started()) << receiver.Errors();
  const std::vector<uint8_t> bars = ColourBarsJpeg(kWidth, kHeight);
  // Each call has its own Streaming, destroyed on return, so one sender has stopped before the
  // next starts. An ASSERT in here leaves only the lambda, not the test. The time runs from the
  // first packet sent, not from the connection attempt.
  const auto streamFor = [&](const std::vector<uint8_t>& jpeg, int width, int height, int ms) {
    Streaming stream(receiver.senderPort(), jpeg, width, height);
    ASSERT_TRUE(WaitUntil([&] { return stream.sender().PacketsSent() > 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  streamFor(bars, kWidth, kHeight, 1500);
  // These pictures differ from the 320x240 that the first stream set, so they must add no frames
  // to the movie.
  streamFor(ColourBarsJpeg(160, 120), 160, 120, 2000);
  EXPECT_NE(receiver.Errors().find("160x120 pictures do not fit the recording's 320x240"), std::string::npos)
      << receiver.Errors();
  // The right size again: the recording has to go on after the sender it left out.
  streamFor(bars, kWidth, kHeight, 1500);
  ASSERT_EQ(receiver.Stop(), 0) << receiver.Errors();

  int status = -1;
  const std::string probe = RunCommand(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " + movie + " 2>&1",
      status);
  ASSERT_EQ(status, 0) << probe;
  unsigned width = 0, height = 0, rate = 0, frames = 0;
  char codec[16] = {};
  // A line such as "mjpeg,320,240,25/1,75" fills all five fields. The width 15 leaves room for the
  // terminating null in codec[16].
  ASSERT_EQ(std::sscanf(probe.c_str(), "%15[^,],%u,%u,%u/1,%u", codec, &width, &height, &rate, &frames), 5) << probe;
  EXPECT_STREQ(codec, "mjpeg");
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);
  EXPECT_EQ(rate, 25u);
  // About 3 s of the two streams of 320x240 (with their starts), not the 5 s and more
  // that passed from the first picture to the last.
  EXPECT_GT(frames, 60u) << probe;
  // Two streams of 1.5 s at 25 frames per second give about 75 frames. Had the 2 s in between been
  // counted, 5 s would give about 125, which is over this limit.
  EXPECT_LT(frames, 115u) << probe;
  // With "-v error" and stderr merged in, empty output means ffmpeg decoded the whole movie
  // without an error message.
  EXPECT_EQ(RunCommand("ffmpeg -v error -i " + movie + " -f null - 2>&1", status), "");
  EXPECT_EQ(status, 0);
  // Here stdout carries raw pixels, so stderr is thrown away; a message mixed in would shift the
  // bytes.
  const std::string raw =
      RunCommand("ffmpeg -v error -i " + movie + " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null", status);
  // One whole frame: 320 * 240 * 3 = 230400 bytes.
  ASSERT_EQ(raw.size(), size_t{kWidth} * kHeight * 3);
  EXPECT_TRUE(ShowsColourBars(reinterpret_cast<const uint8_t*>(raw.data()), kWidth, kHeight, kWidth * 3));
}

}  // namespace
}  // namespace vizora

// The real program streaming to the real vizora-receiver on loopback, driven with keys
// and read back from its window: the test picture in the camera mode, the desktop in
// the screen-recording mode, and a receiver that dies and is started again. What
// arrives is judged by independent viewers: libjpeg-turbo, ffprobe and Chromium.

#include "tests/app/driven_program.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "colour_bars.h"
#include "loopback.h"
#include "receiver_process.h"
#include "viewer_tools.h"

namespace vizora {
namespace {

using testing::HttpGet;
using testing::HttpReply;
using testing::ReceiverProcess;

// Entries of the stored settings list, and the indexes of their choices.
constexpr int kCaptureMode = 15;
constexpr int kVideoSize = 20;
constexpr int kWebcamServer = 35;
constexpr int kWebcam = 3;
constexpr int kConfiguredHost = 1;
constexpr int k352x288 = 2;

// The window is 640x480 with text lines of 32 pixels: the status line is line 14.
constexpr int kLastLine = 14;
// The sender gives a dead connection up only after 32768 ms without a successful send.
constexpr int kStallNoticeMs = 60000;

class WebcamProgram : public testing::DrivenProgram {
 protected:
  void SetUp() override {
    DrivenProgram::SetUp();
    if (IsSkipped()) return;
    // An address of 127/8 for this run alone, so that the fixed port 2047 is free for
    // it whatever else listens there.
    const int pid = ::getpid();
    address_ = "127.77." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + (pid & 0xFF) % 254);
  }

  void WriteConfig(const std::string& extra = "") {
    const std::string folder = home_.path() + "/.config/vizora";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Config.txt") << "WebcamIP:" << address_ << "\n" << extra;
  }

  std::unique_ptr<ReceiverProcess> StartReceiver() {
    auto receiver = std::make_unique<ReceiverProcess>(std::vector<std::string>{"--port", "2047", "--bind", address_});
    EXPECT_TRUE(receiver->started()) << receiver->Errors();
    return receiver;
  }

  // The newest picture, once there is one; decoded to RGB.
  static std::vector<uint8_t> Snapshot(const ReceiverProcess& receiver, int& width, int& height) {
    HttpReply reply;
    testing::WaitUntil([&] { return (reply = HttpGet(receiver.httpPort(), "/snapshot.jpg")).status == 200; }, 10000);
    EXPECT_EQ(reply.status, 200);
    return testing::DecodeToRgb(reply.body, width, height);
  }

  // Waits for the status line to show `text` in yellow (or, with shown false, no longer).
  testing::WindowPicture WaitForStatus(const std::string& text, bool shown = true, int timeoutMs = 20000) {
    const testing::WindowPicture picture = WaitForText(kLastLine, testing::kTextYellow, text, shown, timeoutMs);
    EXPECT_EQ(Shows(picture, kLastLine, testing::kTextYellow, text), shown) << text;
    return picture;
  }

  testing::WindowPicture WaitForRate() {
    const testing::WindowPicture picture = WaitForStatus("Webcam ");
    EXPECT_TRUE(Shows(picture, kLastLine, testing::kTextYellow, " kb/s")) << "\"Webcam N kb/s\"";
    return picture;
  }

  std::string address_;
};

TEST_F(WebcamProgram, StreamsTheTestPictureAndComesBackToANewReceiver) {
  std::unique_ptr<ReceiverProcess> receiver = StartReceiver();
  ASSERT_TRUE(receiver->started());
  WriteConfig();
  StoreSettings({{kCaptureMode, kWebcam}, {kWebcamServer, kConfiguredHost}, {kVideoSize, k352x288}});
  Start();
  ASSERT_TRUE(Shows(WaitForText(0, testing::kTextGreen, "< Webcam"), 0, testing::kTextGreen, "< Webcam"));
  Keys({"Return"});
  WaitForRate();

  int width = 0, height = 0;
  std::vector<uint8_t> rgb = Snapshot(*receiver, width, height);
  ASSERT_EQ(width, 352) << "the configured size";
  ASSERT_EQ(height, 288);
  EXPECT_TRUE(testing::ShowsTestPicture(rgb.data(), width, height, width * 3));

  int status = -1;
  const std::string probe = testing::ProbeStream(receiver->httpPort(), status);
  EXPECT_EQ(status, 0) << probe;
  EXPECT_EQ(probe, "mjpeg,352,288\n");

  std::string error;
  const std::vector<uint8_t> page = testing::PageScreenshot(receiver->httpPort(), 352, 288, error);
  ASSERT_FALSE(page.empty()) << error;
  EXPECT_TRUE(testing::ShowsTestPicture(page.data(), 352, 288, 352 * 3)) << "Chromium shows the picture";

  // The receiver dies: once the sender has given the connection up it tries again and
  // again, and a new receiver gets the stream without a key pressed.
  ::kill(receiver->pid(), SIGKILL);
  receiver.reset();
  WaitForStatus("Connecting.. ", true, kStallNoticeMs);
  receiver = StartReceiver();
  ASSERT_TRUE(receiver->started());
  WaitForRate();
  rgb = Snapshot(*receiver, width, height);
  ASSERT_EQ(width, 352);
  EXPECT_TRUE(testing::ShowsTestPicture(rgb.data(), width, height, width * 3));

  Keys({"Return"});
  WaitForStatus("Webcam ", false);
  EXPECT_TRUE(Shows(WaitForText(0, testing::kTextGreen, "100%"), 0, testing::kTextGreen, "100%")) << "idle again";
  Close();
  EXPECT_EQ(receiver->Stop(), 0) << receiver->Errors();
}

// In the screen-recording mode the recorded area of the desktop is what goes out: here
// a window of colour bars in the top-left corner, clear of the program's own window.
TEST_F(WebcamProgram, StreamsTheDesktopInTheScreenRecordingMode) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  std::vector<::Window> bars;
  for (size_t bar = 0; bar < testing::kBarColours.size(); ++bar) {
    const testing::Rgb& colour = testing::kBarColours[bar];
    attributes.background_pixel = static_cast<unsigned long>(colour.r << 16 | colour.g << 8 | colour.b);
    bars.push_back(XCreateWindow(x_, DefaultRootWindow(x_), static_cast<int>(bar) * 40, 0, 40, 240, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes));
    XMapRaised(x_, bars.back());
  }
  XSync(x_, False);

  std::unique_ptr<ReceiverProcess> receiver = StartReceiver();
  ASSERT_TRUE(receiver->started());
  WriteConfig("CaptureWindow:0,0,320,240\n");
  StoreSettings({{kCaptureMode, kWebcam}, {kWebcamServer, kConfiguredHost}}, "Trovix");
  Start({"1"});
  ASSERT_TRUE(Shows(WaitForText(kLastLine, testing::kTextGreen, "320x240"), kLastLine, testing::kTextGreen, "320x240"));
  Keys({"Return"});  // the window gets out of the way and the stream starts

  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = Snapshot(*receiver, width, height);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 240);
  EXPECT_TRUE(testing::ShowsColourBars(rgb.data(), width, height, width * 3, 16)) << "the desktop's bars";

  Close();
  EXPECT_EQ(receiver->Stop(), 0) << receiver->Errors();
  for (::Window bar : bars) XDestroyWindow(x_, bar);
  XSync(x_, False);
}

}  // namespace
}  // namespace vizora

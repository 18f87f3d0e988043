// The receiver's window on the X display: the sender's picture size, the picture
// itself, and frames per second and kb/s in the title.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "colour_bars.h"
#include "loopback.h"
#include "receiver_process.h"
#include "webcam/webcam_sender.h"

namespace vizora {
namespace {

using namespace vizora::testing;

std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, count);
  ::pclose(pipe);
  return output;
}

TEST(ReceiverWindow, TakesThePictureSizeShowsThePictureAndItsRates) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  // SDL's own software drawing: the same pixels everywhere, and no OpenGL driver threads
  // (which the sanitizers cannot see into).
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  ReceiverProcess receiver({}, true);
  ASSERT_TRUE(receiver.started()) << receiver.Errors();

  const std::vector<uint8_t> packet = PacketOf(ColourBarsJpeg(320, 240), 320, 240);
  WebcamSender sender;
  ASSERT_TRUE(sender.Start("127.0.0.1", receiver.senderPort()));
  std::atomic<bool> stop{false};
  std::thread frames([&] {
    while (!stop) {
      if (sender.BeginPacket()) sender.HandOver(packet.data(), static_cast<uint32_t>(packet.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });

  // The title reports a whole second of frames once they flow.
  const std::string search = "xdotool search --onlyvisible --name 'Vizora receiver - 320x240 - [1-9][0-9]* fps - "
                             "[1-9][0-9]* kb/s' 2>/dev/null | head -1";
  std::string window;
  EXPECT_TRUE(WaitUntil([&] { return !(window = Output(search)).empty(); }, 15000))
      << Output("xdotool search --name 'Vizora receiver' getwindowname %@ 2>&1");
  if (!window.empty()) {
    window.pop_back();
    const std::string geometry = Output("xdotool getwindowgeometry --shell " + window);
    int x = -1, y = -1, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &width, &height), 4)
        << geometry;
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    const std::string grab = "ffmpeg -v error -f x11grab -video_size 320x240 -i " + std::string(std::getenv("DISPLAY")) +
                             "+" + std::to_string(x) + "," + std::to_string(y) +
                             " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    const std::string pixels = Output(grab);
    ASSERT_EQ(pixels.size(), size_t{320} * 240 * 3);
    EXPECT_TRUE(ShowsColourBars(reinterpret_cast<const uint8_t*>(pixels.data()), 320, 240, 320 * 3));
  }
  stop = true;
  frames.join();
  sender.Stop();
  EXPECT_EQ(receiver.Stop(), 0) << receiver.Errors();
}

}  // namespace
}  // namespace vizora

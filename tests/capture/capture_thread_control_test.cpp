#include <gtest/gtest.h>

#include <atomic>

#include "capture/capture_thread_control.h"
#include "platform/tick.h"

namespace vizora {
namespace {

std::atomic<int> frames{0};
std::atomic<bool> stopped{false};
std::atomic<int> framesAfterStop{0};

int32_t Deliver(uint8_t*, uint32_t, int32_t*) { return 1; }

TEST(CaptureThreadControl, StartPauseAndQuitWithoutStalling) {
  CaptureThreadControl control;
  ASSERT_TRUE(control.Launch([] {
    if (stopped) ++framesAfterStop;
    ++frames;
    platform::SleepMs(2);
  }));
  for (int round = 0; round < 20; ++round) {
    // A pause right after the start, before the thread has even woken up, must not
    // wait out the handshake's time-out.
    stopped = false;
    control.Start(Deliver, 100);
    const uint32_t start = platform::TickCount();
    control.Pause();
    stopped = true;
    EXPECT_LT(platform::TickCount() - start, 500u);
    platform::SleepMs(5);
  }
  EXPECT_EQ(framesAfterStop, 0) << "no frame starts after Pause returned";

  stopped = false;
  control.Start(Deliver, 100);
  platform::SleepMs(50);
  EXPECT_GT(frames, 0);
  EXPECT_EQ(control.callback(), &Deliver);
  const uint32_t start = platform::TickCount();
  control.Quit();
  EXPECT_LT(platform::TickCount() - start, 500u);
  EXPECT_FALSE(control.launched());
}

}  // namespace
}  // namespace vizora

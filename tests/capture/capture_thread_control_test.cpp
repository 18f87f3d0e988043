#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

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

// A source stuck in a frame past the stop time-out: Quit gives up waiting, but the
// thread is still the control's, and the control does not go before the thread ends.
TEST(CaptureThreadControl, AThreadStuckPastTheStopTimeOutEndsBeforeItsControlGoes) {
  auto control = std::make_unique<CaptureThreadControl>();
  std::atomic<bool> block{false};
  std::atomic<bool> stuck{false};
  ASSERT_TRUE(control->Launch([&block, &stuck] {
    if (block.exchange(false)) {
      stuck = true;
      platform::SleepMs(1500);  // a driver that does not come back in time
    }
    platform::SleepMs(1);
  }));
  control->Start(Deliver, 100);
  block = true;
  while (!stuck) platform::SleepMs(1);
  const auto start = std::chrono::steady_clock::now();
  control->Quit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300))
      << "Quit waits at most about a second";
  // When the stuck frame ends, the thread reads the control's pause request: the
  // control must still be there.
  control.reset();
  platform::SleepMs(800);  // long enough for a thread left behind to be caught touching freed memory
}

}  // namespace
}  // namespace vizora

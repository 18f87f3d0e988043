/*
 * Checks when waits on an Event succeed in its manual-reset and auto-reset modes. A wait of 0
 * serves as a poll that returns at once, so the first two cases step through the states on one
 * thread. The threaded cases capture locals by reference and therefore join their threads before
 * leaving the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/event.h"
#include "platform/tick.h"

namespace vizora::platform {
namespace {

TEST(Event, ManualResetStaysSetForEveryWaiterUntilReset) {
  Event event(Event::Mode::kManualReset);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetReleasesOneWaitPerSet) {
  Event event(Event::Mode::kAutoReset, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();  // signals do not add up
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, TimedWaitReturnsWhenAnotherThreadSetsIt) {
  Event event(Event::Mode::kManualReset);
  std::thread setter([&] {
    SleepMs(20);
    event.Set();
  });
  const uint32_t start = TickCount();
  EXPECT_TRUE(event.Wait(5000));
  // Staying under 4000 shows that the signal ended the wait, not its 5000 ms limit.
  EXPECT_LT(TickCount() - start, 4000u);
  setter.join();
}

TEST(Event, TimedWaitGivesUpAfterItsTime) {
  Event event(Event::Mode::kAutoReset);
  const uint32_t start = TickCount();
  EXPECT_FALSE(event.Wait(30));
  EXPECT_GE(TickCount() - start, 29u);
}

TEST(Event, ManualSetReleasesAllWaiters) {
  Event event(Event::Mode::kManualReset);
  std::atomic<int> released{0};
  std::thread a([&] { released += event.Wait(kWaitForever); });
  std::thread b([&] { released += event.Wait(kWaitForever); });
  // Gives both threads time to block first. The result does not depend on it: the event stays set,
  // so a late waiter returns as well.
  SleepMs(10);
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
}

}  // namespace
}  // namespace vizora::platform

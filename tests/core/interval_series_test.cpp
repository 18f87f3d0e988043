/*
 * Runs the interval series against a simulated clock, so pacing is checked exactly and without
 * waiting. FakeSeries advances time in Sleep and TakeFrame, notes when each shot begins, and
 * raises the stop flag or fails a frame on request. RunIntervalSeries returns false when it was
 * stopped and true when a frame failed. A last test checks the averaging of several frames into
 * one.
 */
#include "core/interval_series.h"

#include <gtest/gtest.h>

#include <vector>

namespace vizora {
namespace {

// A clock that only moves when the series sleeps or takes a shot; each shot lasts as
// long as the test says.
class FakeSeries final : public SeriesEnvironment {
 public:
  FakeSeries(std::atomic<bool>& stop, IntervalProgress& progress, std::vector<uint32_t> shotDurations,
             size_t shotsBeforeStop)
      : stop_(stop), progress_(progress), durations_(std::move(shotDurations)), shotsBeforeStop_(shotsBeforeStop) {}

  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; }
  void BeginShot() override { shotStarts.push_back(now_); }
  bool TakeFrame() override {
    // BeginShot must have run first, as it adds the entry whose index is taken here. Shots without
    // a listed duration take 100 ms per frame.
    const size_t shot = shotStarts.size() - 1;
    now_ += shot < durations_.size() ? durations_[shot] : 100;
    ++frames;
    if (failAtFrame != 0 && frames == failAtFrame) return false;
    // Stops during the last frame of the chosen shot, so the series meets the flag with that shot
    // just finished.
    if (progress_.framesToAccumulate == 1 && shotStarts.size() == shotsBeforeStop_) stop_ = true;
    return true;
  }

  std::vector<uint32_t> shotStarts;
  int frames = 0;
  // Counted from 1 across all shots; 0 means no frame fails.
  int failAtFrame = 0;

 private:
  std::atomic<bool>& stop_;
  IntervalProgress& progress_;
  uint32_t now_ = 1'000'000;
  std::vector<uint32_t> durations_;
  size_t shotsBeforeStop_;
};

// Whole seconds, rounded down: a start 3400 ms in reads as 3.
std::vector<uint32_t> SecondsAfterStart(const std::vector<uint32_t>& starts) {
  std::vector<uint32_t> seconds;
  for (uint32_t start : starts) seconds.push_back((start - 1'000'000) / 1000);
  return seconds;
}

// Shots are due every 4 s from 3 s on. A shot lasting from 7 to 12 s misses 11, so the next comes
// at 12 and the one after at 15, on the old schedule. A shot lasting until 20 s is more than an
// interval behind, so the schedule restarts there and the next follows at 24.
TEST(IntervalSeries, ShotsKeepTheirPaceAndALateOneDoesNotCatchUp) {
  const struct {
    const char* name;
    std::vector<uint32_t> durations;  // ms each shot takes
    std::vector<uint32_t> expected;   // s after the start
  } cases[] = {
      {"on time", {100, 100, 100, 100}, {3, 7, 11, 15}},
      {"one shot until 12 s", {100, 5000, 100, 100}, {3, 7, 12, 15}},
      {"one shot past two intervals", {100, 13000, 100, 100}, {3, 7, 20, 24}},
  };
  for (const auto& c : cases) {
    std::atomic<bool> stop{false};
    IntervalProgress progress;
    FakeSeries series(stop, progress, c.durations, 4);
    EXPECT_FALSE(RunIntervalSeries(series, stop, progress, 4000, 1)) << c.name;
    EXPECT_EQ(SecondsAfterStart(series.shotStarts), c.expected) << c.name;
    EXPECT_EQ(progress.shotsTaken, 3) << "the stopped fourth shot does not count";
  }
}

TEST(IntervalSeries, ShotsOfSeveralFramesAndAFailedFrameEndTheSeries) {
  std::atomic<bool> stop{false};
  IntervalProgress progress;
  FakeSeries series(stop, progress, {}, 2);
  EXPECT_FALSE(RunIntervalSeries(series, stop, progress, 0, 4));
  EXPECT_EQ(series.frames, 8) << "two shots of four frames";
  EXPECT_EQ(SecondsAfterStart(series.shotStarts), (std::vector<uint32_t>{3, 3})) << "no delay: the next shot at once";

  std::atomic<bool> neverStop{false};
  IntervalProgress failing;
  FakeSeries broken(neverStop, failing, {}, 10);
  // Frame 6 is the second frame of the second shot, so just the first shot is counted.
  broken.failAtFrame = 6;
  EXPECT_TRUE(RunIntervalSeries(broken, neverStop, failing, 0, 4)) << "a failed frame ends the series";
  EXPECT_EQ(failing.shotsTaken, 1);
}

// The third byte sums to 10 + 20 + 30 + 40 = 100, and shifting right by 2 gives 25. The last sums
// to 806, kept as 3 in the high plane and 38 in the low one, and gives 201 rather than 201.5. Both
// planes must start at zero, and the average replaces the frame passed with the last flag set.
TEST(IntervalSeries, FourFramesAverageIntoTheLast) {
  constexpr size_t kSize = 5;
  const uint8_t frames[4][kSize] = {
      {0, 255, 10, 1, 200}, {0, 255, 20, 2, 201}, {0, 255, 30, 2, 202}, {3, 255, 40, 2, 203}};
  std::vector<uint8_t> low(kSize, 0), high(kSize, 0);
  uint8_t frame[kSize];
  for (int i = 0; i < 4; ++i) {
    std::copy(std::begin(frames[i]), std::end(frames[i]), frame);
    AccumulateFrame(frame, low.data(), high.data(), kSize, i == 3, 2);
  }
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + kSize), (std::vector<uint8_t>{0, 255, 25, 1, 201}))
      << "sums beyond 8 bits carry into the high plane; the average truncates";
}

}  // namespace
}  // namespace vizora

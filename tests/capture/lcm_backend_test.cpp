// The LCM1: camera against a simulated driver that checks and records every request
// and lends each frame as memory of its own, freed when it goes back.

#include "capture/lcm_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "platform/lcm_protocol.h"
#include "platform/simulated_lcm_driver.h"

namespace vizora {
namespace {

using platform::DriverRequest;
using testing::ControlRequests;
using testing::FrameLog;
using testing::WindowParams;
namespace lcm = platform::lcm;

// At one frame every 5 ms, the few frames a test waits for arrive far inside its two-second limit.
constexpr uint32_t kFastCameraMs = 5;

// The codes as the driver knows them: both sides share the header, so it is checked
// against the numbers themselves.
static_assert(lcm::kInit == 0x90002004 && lcm::kDeinit == 0x90002008 && lcm::kBegin == 0x9000200C &&
              lcm::kEnd == 0x90002010 && lcm::kSetProperty == 0x90002014 && lcm::kGetProperty == 0x90002018 &&
              lcm::kTakeFrame == 0x9000201C && lcm::kRegister == 0x90002020 && lcm::kFlashLight == 0x90002024 &&
              lcm::kGiveFrameBack == 0x90002028);

// The driver the callback asks whether the frame it holds is still lent.
std::atomic<platform::SimulatedLcmDriver*> lender{nullptr};
// Atomic, like the pointer above, because the camera's thread counts in the callback while the
// test thread resets and reads.
std::atomic<int> framesNotLent{0};

// Runs inside the callback as FrameLog's hook. The driver must still name this very pointer as its
// lent frame; a frame given back too early, or a copy of it, is counted.
void CheckLent(const uint8_t* data, uint32_t) {
  if (lender.load()->LentFrame() != data) ++framesNotLent;
}

// Each test gets its own registered driver and backend, and TearDown checks the driver's record of
// the whole exchange. A test therefore need not repeat the protocol checks, but it must leave
// camera_ non-null.
class LcmCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameLog::Instance().Clear();
    lender = &*driver_;
    framesNotLent = 0;
  }
  void TearDown() override {
    // The results are ignored because a test may have closed the camera already, in which case
    // both return 0.
    camera_->End();
    camera_->Deinit();
    // Destroying the backend waits for its thread, so no callback can be using the hook when it is
    // cleared, and the driver's record is final before it is checked.
    camera_.reset();
    FrameLog::Instance().during = nullptr;
    EXPECT_EQ(driver_->Violations(), std::vector<std::string>{}) << "the protocol was kept";
    EXPECT_EQ(driver_->LentFrame(), nullptr) << "every frame went back";
  }

  // Begin as StartCapture calls it: the frame descriptor holds the window first.
  int32_t BeginWith(BeginParams params) {
    // Window edges are inclusive: 160 to 479 is 479 - 160 + 1 = 320 pixels. The pointer given to
    // Begin is to this function's own copy and is valid only during the call.
    SharedCaptureFrame() =
        CaptureFrame{static_cast<uint32_t>(params.windowRight - params.windowLeft + 1),
                     static_cast<uint32_t>(params.windowBottom - params.windowTop + 1), kUyvy422, nullptr};
    return camera_->Begin(&params);
  }

  // Declared before camera_ so that it is destroyed after it; the backend needs the device until
  // its thread has ended.
  testing::RegisteredDriver<platform::SimulatedLcmDriver> driver_{
      lcm::kDeviceName, platform::SimulatedLcmDriver::Make({.frameIntervalMs = kFastCameraMs})};
  std::unique_ptr<LcmBackend> camera_ = std::make_unique<LcmBackend>();
};

TEST_F(LcmCamera, InitAndDeinitWrapTheDeviceInTheDisplayRequests) {
  int32_t sensor = 2;
  ASSERT_EQ(camera_->Init(&sensor), 1);
  EXPECT_EQ(sensor, 2) << "the driver has the front sensor";
  const size_t logged = driver_->LogSize();
  // A second Init must fail without sending anything, which the unchanged log length proves.
  // Otherwise the sequence compared below would hold a second opening.
  EXPECT_EQ(camera_->Init(&sensor), 0) << "already open";
  EXPECT_EQ(driver_->LogSize(), logged) << "without touching the device";
  EXPECT_EQ(camera_->Deinit(), 1);
  EXPECT_EQ(camera_->Deinit(), 0) << "not open";

  using Kind = DriverRequest::Kind;
  const std::vector<std::pair<Kind, uint32_t>> expected = {{Kind::kKernelControl, lcm::kPrepareDisplayForCamera},
                                                           {Kind::kOpen, 0},
                                                           {Kind::kControl, lcm::kInit},
                                                           {Kind::kControl, lcm::kDeinit},
                                                           {Kind::kClose, 0},
                                                           {Kind::kKernelControl, lcm::kReturnDisplayFromCamera}};
  const std::vector<DriverRequest> log = driver_->Log();
  // Kind and code are compared in order: the display is prepared before the device is opened and
  // returned only after it is closed, with the init and deinit requests inside the opening.
  std::vector<std::pair<Kind, uint32_t>> seen;
  // The thread gives no frame back before the first Begin: it waits.
  for (const DriverRequest& request : log) seen.emplace_back(request.kind, request.code);
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(driver_->displayPrepared());
}

TEST_F(LcmCamera, AFailedInitLeavesNothingOpen) {
  driver_->FailOpens(true);
  int32_t sensor = 2;
  EXPECT_EQ(camera_->Init(&sensor), 0);
  EXPECT_EQ(sensor, 1) << "a failed Init says main sensor";
  EXPECT_EQ(driver_->openings(), 0);
  // With nothing open both calls report 0, so a caller may still make them after a failed Init.
  EXPECT_EQ(camera_->End(), 0);
  EXPECT_EQ(camera_->Deinit(), 0);
  driver_->FailOpens(false);
  EXPECT_EQ(camera_->Init(&sensor), 1) << "and a later Init opens afresh";
}

TEST_F(LcmCamera, BeginHandsTheRecordOverUnchanged) {
  BeginParams params = WindowParams(640, 480, 320, 240, FrameLog::Callback);
  // The record holds each window edge twice and both copies are set alike. This is a centred
  // window, 160 to 479 by 120 to 359, on a 640 x 480 sensor.
  params.windowLeft = params.windowLeftAgain = 160;
  params.windowTop = params.windowTopAgain = 120;
  params.windowRight = params.windowRightAgain = 479;
  params.windowBottom = params.windowBottomAgain = 359;
  EXPECT_EQ(BeginWith(params), 0) << "not open";
  int32_t sensor = 1;
  ASSERT_EQ(camera_->Init(&sensor), 1);
  ASSERT_EQ(BeginWith(params), 1);
  const std::vector<DriverRequest> sent = ControlRequests(driver_->Log());
  const auto begin =
      std::find_if(sent.begin(), sent.end(), [](const DriverRequest& r) { return r.code == lcm::kBegin; });
  ASSERT_NE(begin, sent.end());
  ASSERT_EQ(begin->input.size(), sizeof(BeginParams));
  // Compares every byte of the record, so a field reordered, altered or dropped on the way to the
  // driver fails here.
  EXPECT_EQ(std::memcmp(begin->input.data(), &params, sizeof params), 0);
  ASSERT_TRUE(FrameLog::Instance().WaitForFrames(2, 2000));
  // The frame has the window's size, 320 x 240 x 2 = 153600 bytes, not the sensor's.
  EXPECT_EQ(FrameLog::Instance().last().size(), 320u * 240 * 2);
  EXPECT_EQ(FrameLog::Instance().unused(), 0);
}

// Each frame is lent while the callback holds it and goes back straight after; the
// thread's first request after each wake-up is a give-back ("ready for the next").
TEST_F(LcmCamera, EveryFrameGoesBackAfterItsCallback) {
  int32_t sensor = 1;
  ASSERT_EQ(camera_->Init(&sensor), 1);
  FrameLog::Instance().during = CheckLent;
  // The second round shows that the thread goes back to waiting after End and starts again with a
  // give-back of its own.
  for (int round = 0; round < 2; ++round) {
    const size_t from = driver_->LogSize();
    ASSERT_EQ(BeginWith(WindowParams(176, 144, 176, 144, FrameLog::Callback)), 1);
    // The frame count is not cleared between rounds, so the second round waits for a total of 10.
    ASSERT_TRUE(FrameLog::Instance().WaitForFrames(5 * (round + 1), 2000));
    ASSERT_EQ(camera_->End(), 1);
    std::vector<DriverRequest> log = driver_->Log();
    // Drops what was logged before this round, so that the round's Begin comes first.
    log.erase(log.begin(), log.begin() + static_cast<ptrdiff_t>(from));
    const std::vector<DriverRequest> sent = ControlRequests(log);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.front().code, lcm::kBegin);
    EXPECT_EQ(sent.back().code, lcm::kEnd);
    EXPECT_EQ(sent[1].code, lcm::kGiveFrameBack) << "ready for the next, before the first take";
    // After Begin and the first give-back come pairs of take and give-back, then End. With two
    // frames the codes are Begin, give, take, give, take, give, End: i is 2 and then 4, and stops
    // before End at index 6.
    for (size_t i = 2; i + 1 < sent.size(); i += 2) {
      EXPECT_EQ(sent[i].code, lcm::kTakeFrame) << i;
      EXPECT_TRUE(sent[i].succeeded) << i;
      EXPECT_EQ(sent[i].outputLength, 176u * 144 * 2) << "the frame's byte count goes with the take";
      ASSERT_EQ(sent[i + 1].code, lcm::kGiveFrameBack) << i;
      EXPECT_EQ(sent[i + 1].frame, sent[i].frame) << "the frame taken is the frame given back";
    }
  }
  EXPECT_EQ(framesNotLent, 0) << "every callback held a frame still lent";
}

// The edge is the last 8 bytes of a row, which is 4 pixels. The cases show that a window of full
// width but half height is painted too, while a narrower window or a larger sensor leaves the
// picture alone.
TEST_F(LcmCamera, TheRightEdgeIsPaintedBlackOnAWhole320x240Sensor) {
  const struct {
    int32_t sensorWidth, sensorHeight, windowWidth, windowHeight;
    bool painted;
  } cases[] = {
      {320, 240, 320, 240, true}, {320, 240, 320, 120, true}, {640, 480, 320, 240, false}, {320, 240, 160, 120, false}};
  int32_t sensor = 1;
  ASSERT_EQ(camera_->Init(&sensor), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sensorWidth << "x" << c.sensorHeight << " window " << c.windowWidth);
    // Without this the wait below could be met by a frame of the previous case, which has another
    // size.
    FrameLog::Instance().Clear();
    ASSERT_EQ(BeginWith(WindowParams(c.sensorWidth, c.sensorHeight, c.windowWidth, c.windowHeight, FrameLog::Callback)),
              1);
    ASSERT_TRUE(FrameLog::Instance().WaitForFrames(1, 2000));
    camera_->End();
    const std::vector<uint8_t> frame = FrameLog::Instance().last();
    const size_t rowBytes = size_t(c.windowWidth) * 2;
    ASSERT_EQ(frame.size(), rowBytes * c.windowHeight);
    int rowsPainted = 0;
    for (size_t row = 0; row < size_t(c.windowHeight); ++row) {
      const uint8_t* edge = frame.data() + row * rowBytes + rowBytes - 8;
      // In Cb, Y, Cr, Y order, 128 is neutral chroma and 0 is the darkest luma.
      const uint8_t black[8] = {128, 0, 128, 0, 128, 0, 128, 0};
      if (std::memcmp(edge, black, 8) == 0) ++rowsPainted;
    }
    EXPECT_EQ(rowsPainted, c.painted ? c.windowHeight : 0);
  }
}

// When the driver has no frame the thread asks again every 10 ms, delivers nothing,
// and End still stops it at once.
TEST_F(LcmCamera, FailedTakesArePolledAndDeliverNothing) {
  int32_t sensor = 1;
  ASSERT_EQ(camera_->Init(&sensor), 1);
  driver_->FailFrames(-1);
  ASSERT_EQ(BeginWith(WindowParams(320, 240, 320, 240, FrameLog::Callback)), 1);
  platform::SleepMs(200);
  const uint32_t start = platform::TickCount();
  EXPECT_EQ(camera_->End(), 1);
  EXPECT_LT(platform::TickCount() - start, 1100u);
  EXPECT_EQ(FrameLog::Instance().frames(), 0u);
  size_t takes = 0;
  size_t givenBack = 0;
  for (const DriverRequest& request : ControlRequests(driver_->Log())) {
    if (request.code == lcm::kTakeFrame) ++takes;
    if (request.code == lcm::kGiveFrameBack) ++givenBack;
  }
  // A failed take lends nothing, so giving back after it would return a frame the driver never
  // handed out.
  EXPECT_EQ(givenBack, 1u) << "only the one on waking: no frame was lent";
  // In 200 ms a 10 ms poll makes about 20 takes. The upper bound allows two more for the edges of
  // the interval, and the low lower bound allows for sleeps that run long on a busy machine.
  EXPECT_GE(takes, 5u);
  EXPECT_LE(takes, 22u) << "one poll every 10 ms at most";
}

TEST_F(LcmCamera, PropertiesRegistersAndFlashAreRequestsOfTheirOwn) {
  int32_t value = -1;
  uint16_t reg = 7;
  // The calls on a closed camera must fail without sending a request. The lookups below rely on
  // that: had the closed FlashLight(3) been sent, the second flash request would be 3 instead of
  // 4.
  EXPECT_EQ(camera_->SetProperty(7, 3), 0) << "not open";
  EXPECT_EQ(camera_->GetProperty(7, &value), 0);
  EXPECT_EQ(value, 0) << "cleared first";
  EXPECT_EQ(camera_->ReadRegister(0x12, &reg), 0);
  EXPECT_EQ(camera_->FlashLight(3), 0);

  int32_t sensor = 1;
  ASSERT_EQ(camera_->Init(&sensor), 1);
  EXPECT_EQ(camera_->SetProperty(7, 3), 1);
  EXPECT_EQ(driver_->Property(7), 3);
  EXPECT_EQ(camera_->GetProperty(7, &value), 1);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(camera_->WriteRegister(0x12, 0x34), 1);
  EXPECT_EQ(camera_->ReadRegister(0x12, &reg), 1);
  EXPECT_EQ(reg, 0x34);
  EXPECT_EQ(camera_->FlashLight(3), 1);
  EXPECT_EQ(camera_->FlashLight(4), 1);

  const std::vector<DriverRequest> sent = ControlRequests(driver_->Log());
  const auto find = [&](uint32_t code, size_t nth) {
    for (const DriverRequest& r : sent) {
      // The count goes down only on a matching code, so nth is the zero-based position among
      // requests of that code. If there is none, the empty request returned fails the comparison.
      if (r.code == code && nth-- == 0) return r;
    }
    return DriverRequest{};
  };
  EXPECT_EQ(find(lcm::kSetProperty, 0).input, (std::vector<uint8_t>{7, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(find(lcm::kGetProperty, 0).input, (std::vector<uint8_t>{7, 0, 0, 0}));
  // The first four bytes are 1 for a write and 0 for a read, then come the register number and the
  // value, padded to 8 bytes. A read gets its 16-bit result in 2 output bytes.
  EXPECT_EQ(find(lcm::kRegister, 0).input, (std::vector<uint8_t>{1, 0, 0, 0, 0x12, 0x34, 0, 0}));
  EXPECT_EQ(find(lcm::kRegister, 1).input, (std::vector<uint8_t>{0, 0, 0, 0, 0x12, 0, 0, 0}));
  EXPECT_EQ(find(lcm::kRegister, 1).outputLength, 2u);
  EXPECT_EQ(find(lcm::kFlashLight, 1).input, (std::vector<uint8_t>{4, 0, 0, 0}));
}

// A take that blocks past the stop time-out: End and Deinit give up waiting after a
// second each, nothing is delivered after End, and the frame that finally comes goes
// back with the opening that still holds it.
TEST_F(LcmCamera, ATakeBlockedPastTheStopTimeOutHoldsNothingUp) {
  int32_t sensor = 1;
  ASSERT_EQ(camera_->Init(&sensor), 1);
  ASSERT_EQ(BeginWith(WindowParams(320, 240, 320, 240, FrameLog::Callback)), 1);
  FrameLog& frames = FrameLog::Instance();
  ASSERT_TRUE(frames.WaitForFrames(2, 2000));
  driver_->BlockFrames(2500, 1);
  // Gives the thread time to enter the blocked take; at 5 ms a frame it gets there long before 100
  // ms are over.
  platform::SleepMs(100);

  uint32_t start = platform::TickCount();
  camera_->End();
  // Counted once End has returned, because a callback may still arrive until then. From here on
  // the number must not change.
  const size_t delivered = frames.frames();
  EXPECT_GE(platform::TickCount() - start, 900u);
  EXPECT_LT(platform::TickCount() - start, 2000u);
  start = platform::TickCount();
  camera_->Deinit();
  // After 100 ms of sleep and two waits of a second about 2100 ms have passed, so the 2500 ms take
  // is still blocked when Deinit returns. Neither call can have succeeded by outlasting it.
  EXPECT_LT(platform::TickCount() - start, 1500u);
  EXPECT_EQ(driver_->openings(), 0);
  EXPECT_FALSE(driver_->displayPrepared());

  camera_.reset();  // waits for the take to come back
  EXPECT_EQ(frames.frames(), delivered) << "no frame after End";
  // TearDown calls End and Deinit through this pointer, so it needs a backend again, even an
  // unopened one.
  camera_ = std::make_unique<LcmBackend>();
}

TEST(LcmBackendTable, DrivesTheProgramsCamera) {
  testing::RegisteredDriver<platform::SimulatedLcmDriver> driver(lcm::kDeviceName,
                                                                 platform::SimulatedLcmDriver::Make());
  const CaptureBackend& table = LcmBackendTable();
  int32_t sensor = 1;
  ASSERT_EQ(table.Init(&sensor), 1);
  EXPECT_EQ(table.FlashLight(3), 1);
  EXPECT_EQ(table.SetProperty(10, 128), 1);
  EXPECT_EQ(driver->Property(10), 128);
  // End reports 1 on an open camera even though Begin was never called; it is 0 only when the
  // camera is not open.
  EXPECT_EQ(table.End(), 1);
  // The table's camera is not owned by this test, so it has to be closed here, before the driver
  // goes out of scope.
  EXPECT_EQ(table.Deinit(), 1);
  EXPECT_EQ(driver->openings(), 0);
  EXPECT_EQ(driver->Violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vizora

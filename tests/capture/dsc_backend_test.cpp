// The DSC1: camera against a simulated driver that checks and records every request.

#include "capture/dsc_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_fixture.h"
#include "platform/dsc_protocol.h"
#include "platform/simulated_dsc_driver.h"

namespace vizora {
namespace {

using platform::DriverRequest;
using testing::ControlRequests;
using testing::FrameLog;
using testing::WindowParams;
namespace dsc = platform::dsc;

// Passed to the simulated driver as its frame interval, short so that waiting for a few frames
// costs little time.
constexpr uint32_t kFastCameraMs = 5;

// Builds an expected request: the given bytes, then zeros up to the length. Command({13, 4}, 8) is
// 13, 4 and six zeros.
std::vector<uint8_t> Command(std::initializer_list<uint8_t> leading, size_t length) {
  std::vector<uint8_t> bytes(leading);
  bytes.resize(length, 0);
  return bytes;
}

class DscCamera : public ::testing::Test {
 protected:
  // The frame log is one object for the whole program, so frames of an earlier test would
  // otherwise satisfy WaitForFrames at once.
  void SetUp() override { FrameLog::Instance().Clear(); }
  // Closes whatever the test left running; End and Deinit also accept a camera that is already
  // closed. The camera is destroyed before the violations are read, so its thread can add no more.
  // A test that resets camera_ must put a new one in its place, because it is dereferenced here.
  void TearDown() override {
    camera_->End();
    camera_->Deinit();
    camera_.reset();
    EXPECT_EQ(driver_->Violations(), std::vector<std::string>{}) << "the protocol was kept";
  }

  // The control requests sent since entry `from` of the log.
  std::vector<DriverRequest> RequestsSince(size_t from) {
    std::vector<DriverRequest> log = driver_->Log();
    // `from` counts entries of the full log, opens and closes included, so the cut has to come
    // before the filtering. The clamp makes a position past the end give an empty list.
    log.erase(log.begin(), log.begin() + static_cast<ptrdiff_t>(std::min(from, log.size())));
    return ControlRequests(log);
  }

  // Declared before the camera, so the driver stays registered until the camera is gone.
  testing::RegisteredDriver<platform::SimulatedDscDriver> driver_{
      dsc::kDeviceName, platform::SimulatedDscDriver::Make({.frameIntervalMs = kFastCameraMs})};
  std::unique_ptr<DscBackend> camera_ = std::make_unique<DscBackend>();
  int32_t sensor_ = 1;
};

TEST_F(DscCamera, OpensOnceAndClosesWithDeinit) {
  EXPECT_EQ(camera_->Deinit(), 0) << "not open";
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  const size_t logged = driver_->LogSize();
  EXPECT_EQ(camera_->Init(&sensor_), 1) << "already open";
  EXPECT_EQ(driver_->LogSize(), logged) << "a second Init touches nothing";
  EXPECT_EQ(driver_->openings(), 1);
  EXPECT_EQ(camera_->Deinit(), 1);
  EXPECT_EQ(driver_->openings(), 0);

  driver_->FailOpens(true);
  EXPECT_EQ(camera_->Init(&sensor_), 0);
  // A failed open must leave no device behind, and the same object must be able to open later.
  EXPECT_EQ(camera_->Deinit(), 0) << "nothing was left open";
  driver_->FailOpens(false);
  EXPECT_EQ(camera_->Init(&sensor_), 1);
}

// The first Begin after start-up finds the command buffer empty; every later one finds
// what the commands before it left in bytes 2-5.
TEST_F(DscCamera, BeginConfiguresTheStreamInItsOrder) {
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  size_t from = driver_->LogSize();
  BeginParams params = WindowParams(320, 240, 320, 240, FrameLog::Callback);
  ASSERT_EQ(camera_->Begin(&params), 1);
  std::vector<DriverRequest> sent = RequestsSince(from);
  // At least seven and not exactly seven: the capture thread may already have added frame reads to
  // the log.
  ASSERT_GE(sent.size(), 7u);
  // The fifth and sixth bytes of the sized commands are the low bytes of height and width: 240
  // stays 240, and 320 is 256 + 64, so 64 is sent.
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> first = {
      {dsc::kSetProperty, Command({13, 4}, 8)},
      {dsc::kSetProperty, Command({14, 0}, 8)},
      {dsc::kStopStream, {}},
      {dsc::kSetProperty, Command({1, 1, 2, 2, 240, 64}, 24)},
      {dsc::kSetProperty, Command({16, 100, 2, 2, 240, 64}, 8)},
      {dsc::kStartStream, {}},
      {dsc::kSetProperty, Command({2, 1, 2, 2, 240, 64}, 24)},
  };
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(sent[i].code, first[i].first) << "request " << i;
    EXPECT_EQ(sent[i].input, first[i].second) << "request " << i;
  }
  EXPECT_EQ(camera_->Begin(&params), 1) << "already started";
  ASSERT_TRUE(FrameLog::Instance().WaitForFrames(3, 2000));
  // Two bytes per pixel: 320 x 240 x 2 is 153600 bytes.
  EXPECT_EQ(FrameLog::Instance().last().size(), 320u * 240 * 2);
  // The log notes -1 for a null pointer, so 0 shows that the callback got a pointer to a zero.
  EXPECT_EQ(FrameLog::Instance().unused(), 0);

  camera_->End();
  from = driver_->LogSize();
  params = WindowParams(640, 480, 640, 480, FrameLog::Callback);
  ASSERT_EQ(camera_->Begin(&params), 1);
  sent = RequestsSince(from);
  ASSERT_GE(sent.size(), 7u);
  EXPECT_EQ(sent[0].input, Command({13, 4, 2, 2, 240, 64}, 8)) << "bytes 2-5 as the last command left them";
  // Again the low bytes: 480 - 256 is 224 and 640 - 512 is 128.
  EXPECT_EQ(sent[3].input, Command({1, 1, 3, 2, 224, 128}, 24)) << "640 x 480 on a 640 sensor";
}

TEST_F(DscCamera, SizeCodeFollowsTheSensorWidth) {
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  const struct {
    int32_t sensorWidth;
    uint8_t code;
  } cases[] = {{88, 5}, {160, 1}, {176, 7}, {320, 2}, {352, 8}, {640, 3}, {1280, 4}, {800, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sensorWidth);
    const size_t from = driver_->LogSize();
    // The window stays at 16 x 8 for each sensor, so the size code is the only byte that differs
    // between the rounds.
    BeginParams params = WindowParams(c.sensorWidth, c.sensorWidth * 3 / 4, 16, 8, FrameLog::Callback);
    ASSERT_EQ(camera_->Begin(&params), 1);
    const std::vector<DriverRequest> sent = RequestsSince(from);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[3].input, Command({1, 1, c.code, 2, 8, 16}, 24));
    // Without this End the next Begin would find the camera already started, and its new sensor
    // width would not be sent.
    camera_->End();
  }
}

TEST_F(DscCamera, BeginNeedsAnOpenDevice) {
  BeginParams params = WindowParams(320, 240, 320, 240, FrameLog::Callback);
  EXPECT_EQ(camera_->Begin(&params), 0);
  // The log also records openings, so an empty one shows that Begin did not try to open the device
  // by itself.
  EXPECT_EQ(driver_->LogSize(), 0u);
}

TEST_F(DscCamera, EndStopsTheStreamAlsoWithoutBegin) {
  EXPECT_EQ(camera_->End(), 1) << "nothing open: nothing to stop";
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  const size_t from = driver_->LogSize();
  EXPECT_EQ(camera_->End(), 1);
  const std::vector<DriverRequest> sent = RequestsSince(from);
  // The stop request is sent once even though no stream was started.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, dsc::kStopStream);
}

// Every frame is read into the same buffer; after End no frame follows.
TEST_F(DscCamera, FramesFlowIntoOneBufferUntilEnd) {
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  BeginParams params = WindowParams(176, 144, 176, 144, FrameLog::Callback);
  ASSERT_EQ(camera_->Begin(&params), 1);
  FrameLog& frames = FrameLog::Instance();
  ASSERT_TRUE(frames.WaitForFrames(2, 2000));
  const uint8_t* buffer = frames.lastData();
  // Two frames more than have come so far, so the address compared next belongs to a later frame
  // than the one noted above.
  ASSERT_TRUE(frames.WaitForFrames(frames.frames() + 2, 2000));
  EXPECT_EQ(frames.lastData(), buffer);
  camera_->End();
  const size_t stopped = frames.frames();
  // Ten frame intervals of 5 ms: a thread that still ran would have delivered something by now.
  platform::SleepMs(50);
  EXPECT_EQ(frames.frames(), stopped);
  EXPECT_FALSE(driver_->streaming());
  const std::vector<DriverRequest> sent = ControlRequests(driver_->Log());
  // The stop is the last request, so no frame read followed it.
  EXPECT_EQ(sent.back().code, dsc::kStopStream);

  // A new Begin after Deinit and Init starts again.
  camera_->Deinit();
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  ASSERT_EQ(camera_->Begin(&params), 1);
  // The log was not cleared, so the new frames are counted on top of the old ones.
  EXPECT_TRUE(frames.WaitForFrames(stopped + 2, 2000));
}

// A failed read costs 30 ms and still delivers the buffer.
TEST_F(DscCamera, AFailedReadStillDeliversTheBufferAfterAPause) {
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  // From here on the frame reads fail, as the check of the requests at the end confirms.
  driver_->FailFrames(-1);
  BeginParams params = WindowParams(88, 72, 88, 72, FrameLog::Callback);
  ASSERT_EQ(camera_->Begin(&params), 1);
  FrameLog& frames = FrameLog::Instance();
  ASSERT_TRUE(frames.WaitForFrames(4, 2000));
  camera_->End();
  const std::vector<uint32_t> ticks = frames.ticks();
  // Ticks are whole milliseconds, so a pause of 30 ms may measure 29. The loop starts at 1 because
  // the first frame has no predecessor.
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 29u) << "frame " << i;
  EXPECT_EQ(frames.last().size(), 88u * 72 * 2);
  for (const DriverRequest& request : ControlRequests(driver_->Log())) {
    if (request.code == dsc::kReadFrame) {
      EXPECT_FALSE(request.succeeded);
    }
  }
}

TEST_F(DscCamera, PropertiesGoToTheDriver) {
  int32_t value = -1;
  EXPECT_EQ(camera_->SetProperty(5, 120), 0) << "not open";
  // Reading a property of a closed camera succeeds and gives 0; the -1 set above shows that the
  // value was really written.
  EXPECT_EQ(camera_->GetProperty(5, &value), 1);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  EXPECT_EQ(camera_->SetProperty(5, 120), 1);
  EXPECT_EQ(driver_->Property(5), 120);
  EXPECT_EQ(camera_->GetProperty(5, &value), 1);
  EXPECT_EQ(value, 120);
  const std::vector<DriverRequest> sent = ControlRequests(driver_->Log());
  // Only the calls made after Init reached the driver.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, dsc::kSetProperty);
  // Id and value travel as two 32-bit numbers, low byte first.
  EXPECT_EQ(sent[0].input, (std::vector<uint8_t>{5, 0, 0, 0, 120, 0, 0, 0}));
  EXPECT_EQ(sent[1].code, dsc::kGetProperty);
  EXPECT_EQ(sent[1].input, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));
}

// A read that blocks past the stop time-out: End and Deinit give up waiting after a
// second each, no frame is delivered after End returned, and the read finishes into
// a buffer that is still alive although Deinit has let it go.
TEST_F(DscCamera, AReadBlockedPastTheStopTimeOutHoldsNothingUp) {
  ASSERT_EQ(camera_->Init(&sensor_), 1);
  BeginParams params = WindowParams(320, 240, 320, 240, FrameLog::Callback);
  ASSERT_EQ(camera_->Begin(&params), 1);
  FrameLog& frames = FrameLog::Instance();
  ASSERT_TRUE(frames.WaitForFrames(2, 2000));
  // Holds up a single read for 2500 ms, longer than End and Deinit together are ready to wait.
  driver_->BlockFrames(2500, 1);
  platform::SleepMs(100);  // the thread is in the blocked read now

  uint32_t start = platform::TickCount();
  camera_->End();
  // Counted after End has returned; a frame delivered later would make the comparison below fail.
  const size_t delivered = frames.frames();
  // The lower bound shows that End did wait for the thread, the upper one that it gave up before
  // the 2500 ms were over.
  EXPECT_GE(platform::TickCount() - start, 900u);
  EXPECT_LT(platform::TickCount() - start, 2000u);
  start = platform::TickCount();
  EXPECT_EQ(camera_->Deinit(), 1);
  EXPECT_LT(platform::TickCount() - start, 1500u);
  // The device counts as closed although the read may still be under way.
  EXPECT_EQ(driver_->openings(), 0);

  camera_.reset();  // waits for the read to come back
  EXPECT_EQ(frames.frames(), delivered) << "no frame after End";
  const std::vector<DriverRequest> sent = ControlRequests(driver_->Log());
  // Searched from the back, because the stop request may come after the last read in the log.
  const auto lastRead =
      std::find_if(sent.rbegin(), sent.rend(), [](const DriverRequest& r) { return r.code == dsc::kReadFrame; });
  ASSERT_NE(lastRead, sent.rend());
  EXPECT_TRUE(lastRead->succeeded) << "the read finished into its buffer";
  // TearDown calls End and Deinit through this pointer, so it must not stay null.
  camera_ = std::make_unique<DscBackend>();
}

TEST(DscBackendTable, DrivesTheProgramsCamera) {
  // No fixture here: the test registers its own driver under the device name, because the table's
  // functions take no camera object.
  testing::RegisteredDriver<platform::SimulatedDscDriver> driver(dsc::kDeviceName,
                                                                 platform::SimulatedDscDriver::Make());
  const CaptureBackend& table = DscBackendTable();
  int32_t sensor = 2;
  ASSERT_EQ(table.Init(&sensor), 1);
  EXPECT_EQ(sensor, 2) << "the sensor choice is left alone";
  uint16_t reg = 7;
  EXPECT_EQ(table.ReadRegister(1, &reg), 1);
  EXPECT_EQ(table.WriteRegister(1, 2), 1);
  EXPECT_EQ(table.FlashLight(3), 1);
  EXPECT_EQ(table.SetProperty(9, 3), 1);
  EXPECT_EQ(driver->Property(9), 3);
  EXPECT_EQ(table.End(), 1);
  // Closed by hand, as no TearDown does it, and before the driver's registration ends with this
  // test.
  EXPECT_EQ(table.Deinit(), 1);
  EXPECT_EQ(driver->openings(), 0);
  EXPECT_EQ(driver->Violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vizora

// The camera module when cameras come, go, are held by another program or send
// damaged frames: it reports, recovers, and never delivers a bad frame or hangs.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <ostream>

#include "v4l2_module_fixture.h"

namespace vizora::testing {
namespace {

using namespace std::chrono_literals;

struct PlugEvents {
  std::atomic<int> arrived{0};
  std::atomic<int> removed{0};
  static void Handler(void* context, int32_t arrived) {
    auto* events = static_cast<PlugEvents*>(context);
    ++(arrived != 0 ? events->arrived : events->removed);
  }
};

int32_t StartPreview(const CameraModuleApi& camera) {
  int32_t sensor = 1;
  if (camera.Init(&sensor) != 1) return 0;
  BeginParams params = Params(640, 480, {0, 0, 640, 480});
  return camera.Begin(&params);
}

TEST_F(CameraModuleTest, CameraPluggedInLaterIsReported) {
  UseCameras("/dev/video0:absent");
  PlugEvents events;
  ASSERT_EQ(camera.SetPlugHandler(PlugEvents::Handler, &events), 1);
  int32_t sensor = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(camera.Init(&sensor), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no camera"), std::string::npos);
  EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_NONE);

  Emulator("plug /dev/video0");
  EXPECT_TRUE(Eventually([&] { return events.arrived > 0; }, 2s));
  ASSERT_EQ(StartPreview(camera), 1);
  EXPECT_TRUE(FrameLog::Instance().WaitFor(2, kFrameWait));
}

// Unplugged while streaming: the frames stop, End and Deinit return at once, the
// status says so; plugged in again, the program opens it as it did at start-up.
TEST_F(CameraModuleTest, UnplugWhileStreamingAndReplug) {
  UseCameras("/dev/video0");
  PlugEvents events;
  ASSERT_EQ(camera.SetPlugHandler(PlugEvents::Handler, &events), 1);
  ASSERT_EQ(StartPreview(camera), 1);
  ASSERT_EQ(camera.SetProperty(5, 9), 1);
  ASSERT_TRUE(FrameLog::Instance().WaitFor(2, kFrameWait));

  ::testing::internal::CaptureStderr();
  Emulator("unplug /dev/video0");
  EXPECT_TRUE(Eventually([&] { return camera.GetStatus() == VIZORA_CAMERA_LOST; }, 2s));
  EXPECT_TRUE(Eventually([&] { return events.removed > 0; }, 2s));
  const uint32_t frames = FrameLog::Instance().count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(FrameLog::Instance().count(), frames) << "frames from a camera that is gone";
  const auto start = std::chrono::steady_clock::now();
  camera.End();
  camera.Deinit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/dev/video0: the camera stopped answering"),
            std::string::npos);

  Emulator("plug /dev/video0");
  EXPECT_TRUE(Eventually([&] { return events.arrived > 0; }, 2s));
  FrameLog::Instance().Clear();
  ASSERT_EQ(StartPreview(camera), 1);
  // The new camera starts from its defaults; the program sends its settings again.
  EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_BRIGHTNESS), 0);
  ASSERT_EQ(camera.SetProperty(5, 9), 1);
  EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_BRIGHTNESS), 64);
  EXPECT_TRUE(FrameLog::Instance().WaitFor(2, kFrameWait));
}

// Unplugged through the emulator's control file, as another process would do it.
TEST_F(CameraModuleTest, UnplugWhileOpenButIdle) {
  const std::string controlFile = TestPicture().path + ".commands";
  std::FILE* file = std::fopen(controlFile.c_str(), "w");
  ASSERT_NE(file, nullptr);
  UseCameras("/dev/video0", "yuyv,mjpeg", "", controlFile);
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  std::fputs("unplug /dev/video0\n", file);
  std::fclose(file);
  EXPECT_TRUE(Eventually([&] { return camera.GetStatus() == VIZORA_CAMERA_LOST; }, 2s));
  BeginParams params = Params(640, 480, {0, 0, 640, 480});
  EXPECT_EQ(camera.Begin(&params), 0);
}

// The camera vanishes while it captures its fourth frame: what arrives before is
// whole (frames finished but not yet taken are lost with the camera, as with a real
// one), nothing arrives after, and End returns at once.
TEST_F(CameraModuleTest, VanishingMidFrame) {
  UseCameras("/dev/video0", "yuyv", "vanish=3");
  std::atomic<double> worst{99.0};
  FrameLog::Instance().Clear([&worst](uint32_t, const uint8_t* data, uint32_t) {
    const double psnr = WindowLumaPsnr(data, 640, 480, false, {640, 480, {0, 0, 640, 480}});
    if (psnr < worst) worst = psnr;
  });
  ASSERT_EQ(StartPreview(camera), 1);
  EXPECT_TRUE(Eventually([&] { return camera.GetStatus() == VIZORA_CAMERA_LOST; }, 2s));
  EXPECT_LE(FrameLog::Instance().count(), 3u);
  for (uint32_t size : FrameLog::Instance().sizes()) EXPECT_EQ(size, 640u * 480 * 2);
  EXPECT_GE(worst.load(), 30.0);
  const auto start = std::chrono::steady_clock::now();
  camera.End();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
}

struct DamageCase {
  const char* name;
  const char* formats;
  const char* fault;
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class ModuleDamagedFrames : public CameraModuleTest, public ::testing::WithParamInterface<DamageCase> {};

// Every other frame is damaged: it is skipped and counted, the others arrive whole.
TEST_P(ModuleDamagedFrames, SkippedAndCountedNeverDeliveredHalf) {
  const DamageCase& c = GetParam();
  UseCameras("/dev/video0", c.formats, c.fault);
  std::atomic<double> worst{99.0};
  FrameLog::Instance().Clear([&worst](uint32_t, const uint8_t* data, uint32_t) {
    const double psnr = WindowLumaPsnr(data, 640, 480, false, {640, 480, {0, 0, 640, 480}});
    if (psnr < worst) worst = psnr;
  });
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(StartPreview(camera), 1);
  ASSERT_TRUE(FrameLog::Instance().WaitFor(4, kFrameWait));
  camera.End();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("skipping damaged frames"), std::string::npos);
  uint32_t delivered = 0, skipped = 0;
  camera.GetFrameCounts(&delivered, &skipped);
  EXPECT_GE(delivered, 4u);
  EXPECT_GE(skipped, 3u);
  EXPECT_GE(worst.load(), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ModuleDamagedFrames,
                         ::testing::Values(DamageCase{"ShortBuffer", "yuyv", "short-buffer=2"},
                                           DamageCase{"CorruptMjpeg", "mjpeg", "corrupt-mjpeg=2"},
                                           DamageCase{"ErrorFlag", "yuyv", "error-flag=2"}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST_F(CameraModuleTest, CameraRefusingEveryFormat) {
  UseCameras("/dev/video0", "yuyv,mjpeg", "refuse-format");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  ::testing::internal::CaptureStderr();
  BeginParams params = Params(640, 480, {0, 0, 640, 480});
  EXPECT_EQ(camera.Begin(&params), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/dev/video0: cannot set the picture format"),
            std::string::npos);
  EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_FAILED);
  EXPECT_EQ(FrameLog::Instance().count(), 0u);
}

// Another program streams from the camera: Begin fails and says so; once it lets go,
// Begin works.
TEST_F(CameraModuleTest, CameraBusyWithAnotherProgram) {
  UseCameras("/dev/video0");
  const int other = open("/dev/video0", O_RDWR);
  ASSERT_GE(other, 0);
  v4l2_requestbuffers request{};
  request.count = 2;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(ioctl(other, VIDIOC_REQBUFS, &request), 0);

  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  ::testing::internal::CaptureStderr();
  BeginParams params = Params(640, 480, {0, 0, 640, 480});
  EXPECT_EQ(camera.Begin(&params), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("busy: another program is using it"), std::string::npos);
  EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_BUSY);

  close(other);
  EXPECT_EQ(camera.Begin(&params), 1);
  EXPECT_TRUE(FrameLog::Instance().WaitFor(2, kFrameWait));
}

}  // namespace
}  // namespace vizora::testing

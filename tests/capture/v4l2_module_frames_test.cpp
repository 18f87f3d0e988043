// The camera module's frames: the window the program asks for, in its byte order,
// from whatever format and size the camera offers; photos at their own size.

#include <linux/videodev2.h>

#include <thread>
#include <ostream>

#include "v4l2_module_fixture.h"

namespace vizora::testing {
namespace {

using namespace std::chrono_literals;

// The program describes a picture of sensorWidth by sensorHeight and takes `window` out of it, in
// that picture's pixels. `source` is the same window in the pixels of the size the camera really
// streams; it serves both to check the chosen size and to compute the picture to compare with.
struct FrameCase {
  const char* name;
  const char* formats;
  int32_t sensorWidth;
  int32_t sensorHeight;
  PixelRect window;
  bool reversed;
  uint32_t cameraFourcc;  // what the module must choose
  WindowSource source;
};
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class ModuleFrames : public CameraModuleTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ModuleFrames, WindowMatchesThePictureAndMoves) {
  const FrameCase& c = GetParam();
  UseCameras("/dev/video0", c.formats);
  camera.Configure(nullptr, 0, c.reversed ? 1 : 0);
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  BeginParams params = Params(c.sensorWidth, c.sensorHeight, c.window);
  ASSERT_EQ(camera.Begin(&params), 1);
  EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_STREAMING);
  ASSERT_TRUE(FrameLog::Instance().WaitFor(3, kFrameWait));
  // Stopped before anything is read, so that Last and BeforeLast are not replaced between the two
  // calls; the device keeps its format after End.
  camera.End();

  const v4l2_pix_format format = DeviceFormat("/dev/video0");
  EXPECT_EQ(format.pixelformat, c.cameraFourcc);
  EXPECT_EQ(format.width, c.source.cameraWidth);
  EXPECT_EQ(format.height, c.source.cameraHeight);

  const uint32_t width = static_cast<uint32_t>(c.window.width);
  const uint32_t height = static_cast<uint32_t>(c.window.height);
  for (uint32_t size : FrameLog::Instance().sizes()) EXPECT_EQ(size, width * height * 2);
  const std::vector<uint8_t> last = FrameLog::Instance().Last();
  // WindowLumaPsnr gets only a pointer and the dimensions, so a frame of another size has to end
  // the test here.
  ASSERT_EQ(last.size(), size_t{width} * height * 2);
  EXPECT_GE(WindowLumaPsnr(last.data(), width, height, c.reversed, c.source), 30.0);
  // MarkerMoved needs windows that show the whole camera frame, so cropped rows such as the one
  // starting at x 240 skip it. YuyvScaledDown takes part, its source being the full 640 columns.
  if (c.source.rect.x == 0 && c.source.rect.y == 0 && c.source.rect.width == int32_t(c.source.cameraWidth)) {
    EXPECT_TRUE(MarkerMoved(FrameLog::Instance().BeforeLast(), last, width, height)) << "the picture is frozen";
  }
}

constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kUyvy = V4L2_PIX_FMT_UYVY;
constexpr uint32_t kMjpeg = V4L2_PIX_FMT_MJPEG;

// Three of the sources, worked out. MjpegScaledWindowReversed: 320x240 from a 640x480 camera is a
// factor of 2, so the window 80,60 160x120 becomes 160,120 320x240. FourThreeFromWideCamera: 4:3
// at the full 1080 lines is 1440 columns, centred at (1920 - 1440) / 2 = 240.
// ElevenNineFromFourThree: 480 * 352 / 288 = 586.67 gives 586 columns; centring them gives 27,
// which becomes 26, an even column, as YUYV shares its colour between two neighbouring pixels.
INSTANTIATE_TEST_SUITE_P(
    Cameras, ModuleFrames,
    ::testing::Values(
        FrameCase{"YuyvWhole", "yuyv", 640, 480, {0, 0, 640, 480}, false, kYuyv, {640, 480, {0, 0, 640, 480}}},
        FrameCase{"YuyvZoomWindowReversed", "yuyv", 640, 480, {160, 120, 320, 240}, true, kYuyv,
                  {640, 480, {160, 120, 320, 240}}},
        FrameCase{"YuyvScaledDown", "yuyv", 320, 240, {0, 0, 320, 240}, false, kYuyv, {640, 480, {0, 0, 640, 480}}},
        FrameCase{"UyvyLentAsItIs", "uyvy", 640, 480, {0, 0, 640, 480}, false, kUyvy, {640, 480, {0, 0, 640, 480}}},
        FrameCase{"MjpegWhole", "mjpeg", 1280, 720, {0, 0, 1280, 720}, false, kMjpeg,
                  {1280, 720, {0, 0, 1280, 720}}},
        FrameCase{"MjpegScaledWindowReversed", "mjpeg", 320, 240, {80, 60, 160, 120}, true, kMjpeg,
                  {640, 480, {160, 120, 320, 240}}},
        // A photo-sized 4:3 picture from the centre of a 16:9 camera.
        FrameCase{"FourThreeFromWideCamera", "yuyv,mjpeg", 1280, 960, {0, 0, 1280, 960}, false, kMjpeg,
                  {1920, 1080, {240, 0, 1440, 1080}}},
        FrameCase{"ElevenNineFromFourThree", "yuyv,mjpeg", 352, 288, {0, 0, 352, 288}, false, kYuyv,
                  {640, 480, {26, 0, 586, 480}}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// The controller's snapshot: End, Begin at the photo's size, End, Begin at the
// preview's size again, with the camera opened once.
TEST_F(CameraModuleTest, PhotoSizeAndBackWithoutReopening) {
  UseCameras("/dev/video0");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  struct Step {
    int32_t width, height;
    uint32_t cameraWidth;
  };
  // The 1280x960 photo is cut from a stream 1920 wide, the preview needs only 640, so each Begin
  // has to set the camera's format anew.
  for (const Step& step : {Step{640, 480, 640}, Step{1280, 960, 1920}, Step{640, 480, 640}}) {
    FrameLog::Instance().Clear();
    BeginParams params = Params(step.width, step.height, {0, 0, step.width, step.height});
    ASSERT_EQ(camera.Begin(&params), 1) << step.width;
    ASSERT_TRUE(FrameLog::Instance().WaitFor(2, kFrameWait)) << step.width;
    camera.End();
    EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_READY);
    EXPECT_EQ(FrameLog::Instance().Last().size(), size_t(step.width) * step.height * 2);
    EXPECT_EQ(DeviceFormat("/dev/video0").width, step.cameraWidth);
  }
}

TEST_F(CameraModuleTest, FrameRateFromMaxFps) {
  UseCameras("/dev/video0", "yuyv");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  struct Case {
    int32_t milliseconds;
    v4l2_fract interval;
  };
  // The milliseconds are the shortest time between frames: 100 gives 1/10 s, 66 (15.15 frames a
  // second) gives 1/15 s, and 0 sets no limit, which leaves 1/30 s. 1000 would be one frame a
  // second but ends at 1/5 s. The camera stays open throughout, so a new interval has to take
  // effect with the next Begin.
  for (const Case& c : {Case{100, {1, 10}}, Case{66, {1, 15}}, Case{0, {1, 30}}, Case{1000, {1, 5}}}) {
    camera.Configure(nullptr, c.milliseconds, 0);
    BeginParams params = Params(640, 480, {0, 0, 640, 480});
    ASSERT_EQ(camera.Begin(&params), 1);
    camera.End();
    const v4l2_fract interval = DeviceInterval("/dev/video0");
    EXPECT_EQ(interval.numerator, c.interval.numerator) << c.milliseconds << " ms";
    EXPECT_EQ(interval.denominator, c.interval.denominator) << c.milliseconds << " ms";
  }
}

// The metadata node of a USB camera is no camera; "Front" is the second camera, or the
// only one; Config.txt's device comes first.
TEST_F(CameraModuleTest, ChoosesTheCameraNode) {
  UseCameras("/dev/video0:meta,/dev/video1,/dev/video2:torch");
  struct Case {
    const char* configured;
    int32_t sensor;
    bool torch;  // only /dev/video2 has one
    int32_t sensorAfter;
  };
  // FlashLight returns 1 only where there is a torch, so its answer tells which node Init opened.
  // With no device configured the order is video1, video2, as video0 is a metadata node; with
  // /dev/video2 configured it becomes video2, video1, so sensor 2 now gets the camera without a
  // torch.
  for (const Case& c : {Case{nullptr, 1, false, 1}, Case{nullptr, 2, true, 2}, Case{"/dev/video2", 1, true, 1},
                        Case{"/dev/video2", 2, false, 2}}) {
    camera.Configure(c.configured, 0, 0);
    int32_t sensor = c.sensor;
    ASSERT_EQ(camera.Init(&sensor), 1);
    EXPECT_EQ(camera.FlashLight(0), c.torch ? 1 : 0) << (c.configured ? c.configured : "first") << " " << c.sensor;
    EXPECT_EQ(sensor, c.sensorAfter);
    camera.Deinit();
  }

  UseCameras("/dev/video0");
  // Takes back the /dev/video2 of the last round: a configured device that is not there makes Init
  // fail even with another camera present, as /dev/video7 does below.
  camera.Configure(nullptr, 0, 0);
  int32_t front = 2;
  EXPECT_EQ(camera.Init(&front), 1);
  EXPECT_EQ(front, 1);  // the only camera serves as the main one
  camera.Deinit();

  camera.Configure("/dev/video7", 0, 0);
  int32_t sensor = 1;
  EXPECT_EQ(camera.Init(&sensor), 0);
  EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_NONE);
}

TEST_F(CameraModuleTest, BadBeginParametersAreRefused) {
  UseCameras("/dev/video0");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  EXPECT_EQ(camera.Begin(nullptr), 0);
  struct Case {
    int32_t sensorWidth, sensorHeight;
    PixelRect window;
  };
  // In turn: a window wider than the picture, a negative x, an odd width, no picture width, an
  // absurd picture width, a window ending at 400 + 320 = 720 in a picture of 640, and an x whose
  // sum with the width, 2147483648, does not fit int32_t.
  for (const Case& c : {Case{640, 480, {0, 0, 641, 480}}, Case{640, 480, {-2, 0, 320, 240}},
                        Case{640, 480, {0, 0, 321, 240}}, Case{0, 480, {0, 0, 2, 2}},
                        Case{100000, 480, {0, 0, 320, 240}}, Case{640, 480, {400, 0, 320, 240}},
                        Case{640, 480, {2147483646, 0, 2, 2}}}) {
    BeginParams params = Params(c.sensorWidth, c.sensorHeight, c.window);
    EXPECT_EQ(camera.Begin(&params), 0) << c.window.x << "," << c.window.width;
  }
  BeginParams noCallback = Params(640, 480, {0, 0, 640, 480}, 2, nullptr);
  EXPECT_EQ(camera.Begin(&noCallback), 0);
  // A refused Begin leaves the camera open and ready for a proper one.
  EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_READY);
}

// The frame consumer may end capture from inside the callback, and begin it again.
TEST_F(CameraModuleTest, EndAndBeginFromInsideTheCallback) {
  UseCameras("/dev/video0");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  FrameLog::Instance().Clear([this](uint32_t index, const uint8_t*, uint32_t) {
    if (index == 1) camera.End();
  });
  BeginParams params = Params(640, 480, {0, 0, 640, 480});
  ASSERT_EQ(camera.Begin(&params), 1);
  ASSERT_TRUE(FrameLog::Instance().WaitFor(2, kFrameWait));
  // Time enough for another frame to show up, even at the 1/5 s interval of the slowest case in
  // FrameRateFromMaxFps.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(FrameLog::Instance().count(), 2u) << "frames after End";
  EXPECT_EQ(camera.GetStatus(), VIZORA_CAMERA_READY);

  // A restart at another size from inside the callback, as a geometry change would.
  BeginParams photo = Params(1280, 720, {0, 0, 1280, 720});
  // The index runs on across the restart, as nothing calls Clear in between, so the condition
  // holds for a single frame and the capture restarts once instead of with every frame.
  FrameLog::Instance().Clear([this, &photo](uint32_t index, const uint8_t*, uint32_t) {
    if (index == 0) {
      camera.End();
      camera.Begin(&photo);
    }
  });
  ASSERT_EQ(camera.Begin(&params), 1);
  ASSERT_TRUE(FrameLog::Instance().WaitFor(3, kFrameWait));
  camera.End();
  const std::vector<uint32_t> sizes = FrameLog::Instance().sizes();
  EXPECT_EQ(sizes.front(), 640u * 480 * 2);
  EXPECT_EQ(sizes.back(), 1280u * 720 * 2);
}

}  // namespace
}  // namespace vizora::testing

// The camera module's properties, exposure modes and torch, as they arrive in the
// emulated camera's controls.

#include <linux/videodev2.h>
#include <ostream>

#include "v4l2_module_fixture.h"

namespace vizora::testing {
namespace {

using namespace std::chrono_literals;

// One row of the table: `id` and `value` go into SetProperty as the program passes them; `control`
// and `expected` name the V4L2 control and the raw value then found in the device. With `control`
// 0, SetProperty has to return 0 and `expected` is not looked at.
struct PropertyCase {
  const char* name;
  const char* device;  // "/dev/video0" a webcam, "/dev/video0:torch" a phone camera
  int32_t id;
  int32_t value;
  uint32_t control;    // 0: refused
  int32_t expected;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PropertyCase; without it a failing row is printed as raw bytes.
void PrintTo(const PropertyCase& c, std::ostream* out) { *out << c.name; }

class ModuleProperties : public CameraModuleTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(ModuleProperties, LandScaledInTheCameraOrAreRefused) {
  const PropertyCase& c = GetParam();
  UseCameras(c.device);
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  EXPECT_EQ(camera.SetProperty(c.id, c.value), c.control != 0 ? 1 : 0);
  if (c.control != 0) {
    // The path stays plain for the "/dev/video0:torch" rows too: the suffix tells the emulator
    // which kind of camera to show there and is no part of the node's name.
    EXPECT_EQ(DeviceControl("/dev/video0", c.control), c.expected);
  }
}

// The program's values are not V4L2's: flicker 4 becomes menu item 2 (60 Hz), and flicker 1
// becomes item 3 (automatic), which the webcam does not offer, so the same pair is refused there.
// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Controls, ModuleProperties,
    ::testing::Values(
        PropertyCase{"BrightnessLowest", "/dev/video0", 5, 1, V4L2_CID_BRIGHTNESS, -64},
        PropertyCase{"BrightnessDefault", "/dev/video0", 5, 5, V4L2_CID_BRIGHTNESS, 0},
        PropertyCase{"Contrast", "/dev/video0", 4, 9, V4L2_CID_CONTRAST, 64},
        PropertyCase{"Saturation", "/dev/video0", 6, 1, V4L2_CID_SATURATION, 0},
        PropertyCase{"Hue", "/dev/video0", 7, 8, V4L2_CID_HUE, 40},
        PropertyCase{"HueMissing", "/dev/video0:torch", 7, 8, 0, 0},
        PropertyCase{"Sharpness", "/dev/video0", 9, 15, V4L2_CID_SHARPNESS, 6},
        PropertyCase{"Flicker60", "/dev/video0", 1, 4, V4L2_CID_POWER_LINE_FREQUENCY, 2},
        PropertyCase{"FlickerAutoMissing", "/dev/video0", 1, 1, 0, 0},
        PropertyCase{"FlickerAuto", "/dev/video0:torch", 1, 1, V4L2_CID_POWER_LINE_FREQUENCY, 3},
        PropertyCase{"Incandescent", "/dev/video0", 2, 4, V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800},
        PropertyCase{"GrayscaleMissing", "/dev/video0", 10, 2, 0, 0},
        PropertyCase{"Sepia", "/dev/video0:torch", 10, 4, V4L2_CID_COLORFX, V4L2_COLORFX_SEPIA},
        PropertyCase{"Night", "/dev/video0", 10, 128, V4L2_CID_EXPOSURE_AUTO_PRIORITY, 1}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

TEST_F(CameraModuleTest, PropertiesReadBackAndRegistersAreRefused) {
  UseCameras("/dev/video0");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  ASSERT_EQ(camera.SetProperty(5, 7), 1);
  ASSERT_EQ(camera.SetProperty(2, 8), 1);
  int32_t value = 0;
  EXPECT_EQ(camera.GetProperty(5, &value), 1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(camera.GetProperty(2, &value), 1);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(camera.GetProperty(1, &value), 0);  // never set
  uint16_t word = 0;
  EXPECT_EQ(camera.ReadRegister(0x12, &word), 0);
  EXPECT_EQ(camera.WriteRegister(0x12, 1), 0);
  camera.Deinit();
  EXPECT_EQ(camera.SetProperty(5, 7), 0);  // nothing open
}

TEST_F(CameraModuleTest, ExposureModesOfBegin) {
  UseCameras("/dev/video0");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  // Read before the first Begin, as the exposure time that every mode below must leave in place.
  const int32_t autoExposure = DeviceControl("/dev/video0", V4L2_CID_EXPOSURE_ABSOLUTE);
  struct Case {
    int32_t mode;
    int32_t exposureAuto;
    int32_t priority;
  };
  // The order matters: locking (4) writes no priority, so the 1 expected there is the one mode 6
  // left behind, and mode 2 then has to bring it back to 0.
  for (const Case& c : {Case{6, V4L2_EXPOSURE_APERTURE_PRIORITY, 1}, Case{4, V4L2_EXPOSURE_MANUAL, 1},
                        Case{2, V4L2_EXPOSURE_APERTURE_PRIORITY, 0}}) {
    BeginParams params = Params(640, 480, {0, 0, 640, 480}, c.mode);
    ASSERT_EQ(camera.Begin(&params), 1);
    camera.End();
    EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_EXPOSURE_AUTO), c.exposureAuto) << "mode " << c.mode;
    EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_EXPOSURE_AUTO_PRIORITY), c.priority) << "mode " << c.mode;
    // Locking keeps the exposure time the automatic exposure had.
    EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_EXPOSURE_ABSOLUTE), autoExposure);
  }
}

// The controller lights the flash when a snapshot is armed (3) and keeps asking for
// it with every frame while it stays armed (4); the torch goes out after that.
TEST_F(CameraModuleTest, TorchLitForTheSnapshotOnly) {
  UseCameras("/dev/video0:torch");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  EXPECT_EQ(camera.FlashLight(3), 1);
  EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_FLASH_LED_MODE), V4L2_FLASH_LED_MODE_TORCH);
  // -1 is no LED mode, so the check below fails if the second frame's action never ran; atomic
  // because the frames arrive on another thread.
  std::atomic<int32_t> torchDuringSnapshot{-1};
  // Frames 0 and 1 ask for the flash, frames 2 and 3 do not, so once four have arrived the torch
  // must be out again. The action is set before Begin so that frame 0 is not missed.
  FrameLog::Instance().Clear([this, &torchDuringSnapshot](uint32_t index, const uint8_t*, uint32_t) {
    if (index < 2) camera.FlashLight(4);
    if (index == 1) torchDuringSnapshot = DeviceControl("/dev/video0", V4L2_CID_FLASH_LED_MODE);
  });
  BeginParams params = Params(640, 480, {0, 0, 640, 480});
  ASSERT_EQ(camera.Begin(&params), 1);
  ASSERT_TRUE(FrameLog::Instance().WaitFor(4, kFrameWait));
  EXPECT_EQ(torchDuringSnapshot, V4L2_FLASH_LED_MODE_TORCH);
  EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_FLASH_LED_MODE), V4L2_FLASH_LED_MODE_NONE);

  // Switched on for good (1), it stays on until switched off (0).
  EXPECT_EQ(camera.FlashLight(1), 1);
  // Frames are counted since Clear, so this is six in total, not six more. None of the later ones
  // asks for light, and that must not put out a torch switched on for good.
  ASSERT_TRUE(FrameLog::Instance().WaitFor(6, kFrameWait));
  EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_FLASH_LED_MODE), V4L2_FLASH_LED_MODE_TORCH);
  EXPECT_EQ(camera.FlashLight(0), 1);
  EXPECT_EQ(DeviceControl("/dev/video0", V4L2_CID_FLASH_LED_MODE), V4L2_FLASH_LED_MODE_NONE);
}

TEST_F(CameraModuleTest, NoTorchNothingToDrive) {
  UseCameras("/dev/video0");
  int32_t sensor = 1;
  ASSERT_EQ(camera.Init(&sensor), 1);
  EXPECT_EQ(camera.FlashLight(3), 0);
  EXPECT_EQ(camera.FlashLight(4), 0);
}

}  // namespace
}  // namespace vizora::testing

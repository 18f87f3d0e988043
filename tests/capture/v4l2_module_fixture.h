#pragma once
// Tests of libvizora-camera.so as the program meets it: loaded with dlopen, its
// exports called directly, on the emulated cameras of libv4l2emu.so. A test program
// started without the emulator starts itself again with it preloaded.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_backend.h"
#include "capture/v4l2/camera_module.h"
#include "capture/v4l2/format_choice.h"

namespace vizora::testing {

using v4l2::PixelRect;

// The module's exports, looked up as the program looks them up.
struct CameraModuleApi {
  int32_t (*Init)(int32_t* sensor);
  int32_t (*Begin)(BeginParams* params);
  int32_t (*End)();
  int32_t (*Deinit)();
  int32_t (*SetProperty)(int32_t id, int32_t value);
  int32_t (*GetProperty)(int32_t id, int32_t* value);
  int32_t (*ReadRegister)(int32_t reg, uint16_t* value);
  int32_t (*WriteRegister)(int32_t reg, int32_t value);
  int32_t (*FlashLight)(int32_t mode);
  int32_t (*Configure)(const char* devicePath, int32_t frameIntervalMs, int32_t reversedOrder);
  int32_t (*GetStatus)();
  int32_t (*SetPlugHandler)(VizoraCameraPlugHandler handler, void* context);
  int32_t (*GetFrameCounts)(uint32_t* delivered, uint32_t* skipped);
};

// Loaded once for the whole test program.
const CameraModuleApi& CameraModule();

// An emulator command ("unplug /dev/video0", ...); a command it does not take fails the test.
void Emulator(const std::string& command);

// What the emulated device holds, read through a descriptor of the test's own.
int32_t DeviceControl(const char* path, uint32_t id);
v4l2_pix_format DeviceFormat(const char* path);
v4l2_fract DeviceInterval(const char* path);

// The still picture the emulated cameras show: smooth waves of colour, so that a
// picture shifted, stretched or cut wrongly differs by much, and resampling by little.
struct SourcePicture {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> rgb;
  std::string path;  // as a PPM file
};
const SourcePicture& TestPicture();

// Where the window's pixels come from in the camera frame.
struct WindowSource {
  uint32_t cameraWidth;
  uint32_t cameraHeight;
  PixelRect rect;  // the window, in the camera frame
};

// Luma PSNR (dB) of a delivered window against the test picture seen through the same
// geometry, leaving out the emulator's moving marker.
double WindowLumaPsnr(const uint8_t* frame, uint32_t width, uint32_t height, bool reversed,
                      const WindowSource& source);

// True when the marker area of two full-frame windows differs: the picture moves.
bool MarkerMoved(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width, uint32_t height);

// The frames the module delivers, with an optional action run inside the callback.
class FrameLog {
 public:
  static FrameLog& Instance();
  static int32_t Callback(uint8_t* data, uint32_t byteCount, int32_t* unused);

  void Clear(std::function<void(uint32_t index, const uint8_t* data, uint32_t byteCount)> action = nullptr);
  uint32_t count();
  bool WaitFor(uint32_t frames, std::chrono::milliseconds timeout);
  std::vector<uint8_t> Last();
  std::vector<uint8_t> BeforeLast();
  std::vector<uint32_t> sizes();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  uint32_t count_ = 0;
  std::vector<uint8_t> last_;
  std::vector<uint8_t> beforeLast_;
  std::vector<uint32_t> sizes_;
  std::function<void(uint32_t, const uint8_t*, uint32_t)> action_;
};

// BeginParams as the controller fills them.
BeginParams Params(int32_t sensorWidth, int32_t sensorHeight, const PixelRect& window, int32_t exposure = 2,
                   FrameCallback callback = FrameLog::Callback);

// How long a test waits for frames: generous, for sanitizer builds on a busy machine;
// frames that come sooner end the wait sooner.
inline constexpr std::chrono::seconds kFrameWait{15};

// Polls `condition` until it holds or the time is up.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

class CameraModuleTest : public ::testing::Test {
 protected:
  // Emulated devices (V4L2EMU_DEVICES) showing the test picture, in these formats;
  // `controlFile` non-empty: the emulator also takes commands from that file.
  void UseCameras(const char* devices, const char* formats = "yuyv,mjpeg", const char* faults = "",
                  const std::string& controlFile = "");
  void TearDown() override;

  const CameraModuleApi& camera = CameraModule();
};

}  // namespace vizora::testing

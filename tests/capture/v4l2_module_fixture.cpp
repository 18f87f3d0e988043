/*
 * Gives the camera module tests a module to call, emulated cameras to call it on, and measures for
 * what comes out. Before main the program restarts itself with the emulator preloaded;
 * CameraModule then loads the module once per process. A test selects cameras with UseCameras,
 * starts a stream with Params and waits on FrameLog, whose callback stores frames under a mutex.
 * WindowLumaPsnr compares a frame with the picture handed to the emulator. Module, log and picture
 * outlive a test, so TearDown resets what it has set.
 */
#include "v4l2_module_fixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vizora::testing {

namespace {

using CommandFn = int (*)(const char*);

// Finds the symbol only when the emulator is among the loaded libraries; a null result tells a
// first start from a restarted one.
CommandFn EmulatorCommand() { return reinterpret_cast<CommandFn>(dlsym(RTLD_DEFAULT, "v4l2emu_command")); }

int CollectSanitizerRuntime(dl_phdr_info* info, size_t, void* data) {
  const char* name = info->dlpi_name;
  if (name != nullptr && (std::strstr(name, "/libasan.so") || std::strstr(name, "/libtsan.so") ||
                          std::strstr(name, "/libubsan.so"))) {
    *static_cast<std::string*>(data) += std::string(name) + ":";
  }
  return 0;
}

// Runs before main: a test program started without the emulator starts again with it.
// A sanitizer's runtime must come first in the preload list, so it goes first.
__attribute__((constructor)) void StartWithEmulator(int, char** argv, char**) {
  // In the second run the symbol is there, which ends the restarting. Without this check the
  // program would start itself over and over.
  if (EmulatorCommand() != nullptr) return;
  std::string preload;
  dl_iterate_phdr(CollectSanitizerRuntime, &preload);
  preload += V4L2EMU_LIBRARY;
  if (const char* existing = std::getenv("LD_PRELOAD"); existing != nullptr && *existing != '\0') {
    preload += std::string(":") + existing;
  }
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // The loader reads LD_PRELOAD only at program start, hence a new image of the same executable.
  // It gets the same argv, so test filters survive, and execv comes back only on failure.
  execv("/proc/self/exe", argv);
  std::perror("cannot restart the test program with the camera emulator");
  std::_Exit(1);
}

// A missing export ends the whole program here instead of crashing later in a call through null.
// dlsym knows no types, so the signatures in CameraModuleApi have to match the module's.
template <typename Function>
Function Export(void* module, const char* name) {
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "the camera module lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(symbol);
}

int OpenDevice(const char* path) {
  const int fd = open(path, O_RDWR | O_NONBLOCK);
  EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
  return fd;
}

// The picture at (u, v), bilinear, in source pixels whose centres sit at +0.5.
double SampleLuma(const SourcePicture& picture, double u, double v) {
  auto luma = [&](int x, int y) {
    // Samples beside the picture repeat its edge pixel. Luma runs from 16.5 for black to 255 * 220
    // / 256 + 16.5 = 235.6 for white.
    x = std::clamp(x, 0, int(picture.width) - 1);
    y = std::clamp(y, 0, int(picture.height) - 1);
    const uint8_t* pixel = &picture.rgb[(size_t(y) * picture.width + x) * 3];
    // The emulator's conversion: BT.601, limited range.
    return (66.0 * pixel[0] + 129.0 * pixel[1] + 25.0 * pixel[2]) / 256.0 + 16.5;
  };
  const double x = u - 0.5, y = v - 0.5;
  // This needs floor, since a cast would turn -0.3 into 0 and make the weight negative. For u =
  // 1.0, x is 0.5, and pixels 0 and 1 count half each.
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  return (1 - fy) * ((1 - fx) * luma(x0, y0) + fx * luma(x0 + 1, y0)) +
         fy * ((1 - fx) * luma(x0, y0 + 1) + fx * luma(x0 + 1, y0 + 1));
}

}  // namespace

const CameraModuleApi& CameraModule() {
  static const CameraModuleApi api = [] {
    void* module = dlopen(VIZORA_CAMERA_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "cannot load the camera module: %s\n", dlerror());
      std::abort();
    }
    CameraModuleApi loaded;
    loaded.Init = Export<decltype(loaded.Init)>(module, "Camera_Init");
    loaded.Begin = Export<decltype(loaded.Begin)>(module, "Camera_Begin");
    loaded.End = Export<decltype(loaded.End)>(module, "Camera_End");
    loaded.Deinit = Export<decltype(loaded.Deinit)>(module, "Camera_Deinit");
    loaded.SetProperty = Export<decltype(loaded.SetProperty)>(module, "Camera_SetProperty");
    loaded.GetProperty = Export<decltype(loaded.GetProperty)>(module, "Camera_GetProperty");
    loaded.ReadRegister = Export<decltype(loaded.ReadRegister)>(module, "Camera_ReadRegister");
    loaded.WriteRegister = Export<decltype(loaded.WriteRegister)>(module, "Camera_WriteRegister");
    loaded.FlashLight = Export<decltype(loaded.FlashLight)>(module, "Camera_FlashLight");
    loaded.Configure = Export<decltype(loaded.Configure)>(module, "VizoraCamera_Configure");
    loaded.GetStatus = Export<decltype(loaded.GetStatus)>(module, "VizoraCamera_GetStatus");
    loaded.SetPlugHandler = Export<decltype(loaded.SetPlugHandler)>(module, "VizoraCamera_SetPlugHandler");
    loaded.GetFrameCounts = Export<decltype(loaded.GetFrameCounts)>(module, "VizoraCamera_GetFrameCounts");
    return loaded;
  }();
  return api;
}

void Emulator(const std::string& command) {
  const CommandFn run = EmulatorCommand();
  // ASSERT leaves only this function, so the calling test goes on, marked as failed.
  ASSERT_NE(run, nullptr) << "the camera emulator is not loaded";
  EXPECT_EQ(run(command.c_str()), 0) << "emulator command \"" << command << "\"";
}

int32_t DeviceControl(const char* path, uint32_t id) {
  const int fd = OpenDevice(path);
  v4l2_control control{id, 0};
  EXPECT_EQ(ioctl(fd, VIDIOC_G_CTRL, &control), 0) << "control " << std::hex << id;
  close(fd);
  return control.value;
}

v4l2_pix_format DeviceFormat(const char* path) {
  const int fd = OpenDevice(path);
  v4l2_format format{};
  // The driver answers for the buffer type asked about, so it must be filled in before the call.
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(ioctl(fd, VIDIOC_G_FMT, &format), 0);
  close(fd);
  return format.fmt.pix;
}

v4l2_fract DeviceInterval(const char* path) {
  const int fd = OpenDevice(path);
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(ioctl(fd, VIDIOC_G_PARM, &parameters), 0);
  close(fd);
  return parameters.parm.capture.timeperframe;
}

const SourcePicture& TestPicture() {
  static const SourcePicture picture = [] {
    SourcePicture made;
    made.width = 1280;
    made.height = 720;
    made.rgb.resize(size_t{made.width} * made.height * 3);
    constexpr double kTau = 6.283185307179586;
    for (uint32_t y = 0; y < made.height; ++y) {
      for (uint32_t x = 0; x < made.width; ++x) {
        // The waves stay between 38 and 218, so nothing clips.
        uint8_t* pixel = &made.rgb[(size_t{y} * made.width + x) * 3];
        pixel[0] = uint8_t(128 + 90 * std::sin(kTau * x / 160));
        pixel[1] = uint8_t(128 + 90 * std::sin(kTau * y / 120));
        pixel[2] = uint8_t(128 + 90 * std::cos(kTau * (x + y) / 200));
      }
    }
    // mkdtemp writes the real name over the X's. The array is static so that the exit handler, a
    // lambda without captures, can use it.
    static char folder[] = "/tmp/vizora-v4l2-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    made.path = std::string(folder) + "/picture.ppm";
    std::atexit([] { std::filesystem::remove_all(folder); });
    FILE* file = std::fopen(made.path.c_str(), "wb");
    std::fprintf(file, "P6\n%u %u\n255\n", made.width, made.height);
    std::fwrite(made.rgb.data(), 1, made.rgb.size(), file);
    std::fclose(file);
    return made;
  }();
  return picture;
}

double WindowLumaPsnr(const uint8_t* frame, uint32_t width, uint32_t height, bool reversed,
                      const WindowSource& source) {
  const SourcePicture& picture = TestPicture();
  // The upper left corner, an eighth of each side plus 4 pixels, stays out of the comparison: up
  // to column 84 of 640. MarkerMoved looks for changes in that corner.
  const double markerRight = source.cameraWidth / 8.0 + 4;
  const double markerBottom = source.cameraHeight / 8.0 + 4;
  double squares = 0;
  size_t counted = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Pixel centres are mapped, hence the half: with 640 window columns over a rectangle 1440
      // wide from 240, column 0 lands at 240 + 0.5 * 2.25 = 241.125.
      const double cameraX = source.rect.x + (x + 0.5) * source.rect.width / width;
      const double cameraY = source.rect.y + (y + 0.5) * source.rect.height / height;
      if (cameraX < markerRight && cameraY < markerBottom) continue;
      const double expected = SampleLuma(picture, cameraX * picture.width / source.cameraWidth,
                                         cameraY * picture.height / source.cameraHeight);
      // Normal pairs are Cb Y0 Cr Y1, reversed ones Cr Y1 Cb Y0.
      const uint8_t* pair = frame + (size_t{y} * width + (x & ~1u)) * 2;
      const bool second = (x & 1) != 0;
      const uint8_t delivered = reversed ? (second ? pair[1] : pair[3]) : (second ? pair[3] : pair[1]);
      squares += (delivered - expected) * (delivered - expected);
      ++counted;
    }
  }
  // Nothing compared scores 0, which also spares the division by zero below; a perfect match gets
  // 99 in place of infinity. A mean square of 65.025 gives 30 dB.
  if (counted == 0) return 0;
  const double meanSquare = squares / counted;
  return meanSquare == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / meanSquare);
}

bool MarkerMoved(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width, uint32_t height) {
  // Frames of unequal or too small size, such as the empty one before a second frame has come,
  // count as not moved.
  if (a.size() != b.size() || a.size() < size_t{width} * height * 2) return false;
  for (uint32_t y = 0; y < height / 8; ++y) {
    if (std::memcmp(&a[size_t{y} * width * 2], &b[size_t{y} * width * 2], width / 8 * 2) != 0) return true;
  }
  return false;
}

FrameLog& FrameLog::Instance() {
  static FrameLog log;
  return log;
}

int32_t FrameLog::Callback(uint8_t* data, uint32_t byteCount, int32_t*) {
  FrameLog& log = Instance();
  std::function<void(uint32_t, const uint8_t*, uint32_t)> action;
  uint32_t index;
  {
    std::lock_guard lock(log.mutex_);
    // Action and index are copied out so that the action runs unlocked: it may take long or query
    // the log.
    action = log.action_;
    index = log.count_;
  }
  if (action) action(index, data, byteCount);
  {
    std::lock_guard lock(log.mutex_);
    // The later assign gives the moved-from vector new contents. Counting comes after the action,
    // so a waiter that sees the count knows the action is done.
    log.beforeLast_ = std::move(log.last_);
    log.last_.assign(data, data + byteCount);
    log.sizes_.push_back(byteCount);
    ++log.count_;
  }
  log.arrived_.notify_all();
  return 1;
}

// A callback already past its first lock still runs the old action and adds its frame to the
// emptied log, so clear while no frames are coming.
void FrameLog::Clear(std::function<void(uint32_t, const uint8_t*, uint32_t)> action) {
  std::lock_guard lock(mutex_);
  count_ = 0;
  last_.clear();
  beforeLast_.clear();
  sizes_.clear();
  action_ = std::move(action);
}

uint32_t FrameLog::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

bool FrameLog::WaitFor(uint32_t frames, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return count_ >= frames; });
}

std::vector<uint8_t> FrameLog::Last() {
  std::lock_guard lock(mutex_);
  return last_;
}

std::vector<uint8_t> FrameLog::BeforeLast() {
  std::lock_guard lock(mutex_);
  return beforeLast_;
}

std::vector<uint32_t> FrameLog::sizes() {
  std::lock_guard lock(mutex_);
  return sizes_;
}

BeginParams Params(int32_t sensorWidth, int32_t sensorHeight, const PixelRect& window, int32_t exposure,
                   FrameCallback callback) {
  BeginParams params{};
  params.exposureMode = exposure;
  params.sensorWidth = sensorWidth;
  params.sensorHeight = sensorHeight;
  params.windowLeft = window.x;
  params.windowTop = window.y;
  // Right and bottom are inclusive: left 160 and width 320 give 479.
  params.windowRight = window.x + (window.width - 1);
  params.windowBottom = window.y + (window.height - 1);
  params.constant128 = 128;
  params.constant240 = 240;
  params.constant320 = 320;
  params.frameCallback = callback;
  params.exposureModeAgain = exposure;
  params.windowLeftAgain = params.windowLeft;
  params.windowTopAgain = params.windowTop;
  params.windowRightAgain = params.windowRight;
  params.windowBottomAgain = params.windowBottom;
  return params;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tried before the deadline is looked at, so it gets one chance even with a
  // zero timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void CameraModuleTest::UseCameras(const char* devices, const char* formats, const char* faults,
                                  const std::string& controlFile) {
  setenv("V4L2EMU_DEVICES", devices, 1);
  setenv("V4L2EMU_CONTROL", controlFile.c_str(), 1);
  setenv("V4L2EMU_FORMATS", formats, 1);
  setenv("V4L2EMU_FAULTS", faults, 1);
  setenv("V4L2EMU_PICTURE", TestPicture().path.c_str(), 1);
  // Comes after the variables: a reset before them would run with the settings of the preceding
  // test.
  Emulator("reset");
  FrameLog::Instance().Clear();
}

void CameraModuleTest::TearDown() {
  // Runs after a failed ASSERT too, when the stream may still be on, so End goes before Deinit.
  // Clearing the log also drops the test's action.
  camera.End();
  camera.Deinit();
  camera.Configure(nullptr, 0, 0);
  camera.SetPlugHandler(nullptr, nullptr);
  FrameLog::Instance().Clear();
}

}  // namespace vizora::testing

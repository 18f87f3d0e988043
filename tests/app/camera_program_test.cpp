// The real program on emulated webcams: the emulator (libv4l2emu.so) is preloaded into
// it and plays a photograph-like scene; the window and the saved photos are compared
// with that scene, the camera's controls are read back from the emulator, and cameras
// are pulled out and plugged in while the program runs.
//
// In the sanitizer builds the preloaded emulator must come after the sanitizer's runtime
// in LD_PRELOAD (the runtime insists on being the first library loaded);
// EmulatedCameraEnvironment puts the runtime the test itself runs with in front. The
// emulator is built with AddressSanitizer like the program, and without
// ThreadSanitizer (see tests/v4l2emu/CMakeLists.txt); the program, the camera module
// and its thread stay fully checked in both.

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/app/driven_program.h"
#include "tests/app/emulated_camera.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;
using testing::CameraWindow;
using testing::SendEmulatorCommand;
using testing::WindowPicture;

constexpr uint16_t kGreen = testing::kTextGreen;
constexpr uint16_t kPink = testing::kTextPink;
constexpr uint16_t kYellow = testing::kTextYellow;

// Entries of the stored settings list.
constexpr int kPhotoSize = 17;
// Landscape L on the 480 x 640 screen: a 640 x 480 window of 15 text lines of 32 pixels.
constexpr int kLastLine = 14;
constexpr int kTextLinePixels = 32;

// The camera's V4L2 controls, as the emulator reports them.
const std::string kBrightness = "control 0x00980900";
const std::string kContrast = "control 0x00980901";
const std::string kHue = "control 0x00980903";
const std::string kPowerLine = "control 0x00980918";

// Plug events reach the picture within 2 s; sanitizers slow the program down.
#ifdef VIZORA_SANITIZED
constexpr int kPlugBoundMs = 6000;
#else
constexpr int kPlugBoundMs = 2000;
#endif

// How often the program asks a busy camera again.
constexpr int kBusyRetryMs = 2000;

// The default photo preview: the camera's whole 640 x 480 frame, one screen pixel per
// camera pixel.
constexpr CameraWindow kPreview{640, 480, 0, 0, 640, 480};

double PreviewPsnr(const WindowPicture& picture) {
  if (picture.width != 640 || picture.height != 480) return 0;
  return testing::LumaPsnr(picture.pixels, picture.width, picture.height, 1, kPreview, kTextLinePixels,
                           kTextLinePixels);
}

// The test picture's eight colour bars, told apart from any camera picture by their
// flat, saturated colours: green-ish bar 4 and blue-ish bar 6 of the bars.
bool ShowsColourBars(const WindowPicture& picture) {
  if (picture.width != 640 || picture.height != 480) return false;
  const auto at = [&](int x, int y) { return picture.pixels[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)]; };
  for (int bar = 0; bar < 8; ++bar) {
    // Each bar is flat: the same colour high and low in it.
    if (at(40 + 80 * bar, 100) != at(40 + 80 * bar, 380)) return false;
  }
  return at(40, 240) != at(120, 240) && at(360, 240) != at(440, 240);
}

class CameraProgram : public testing::DrivenProgram {
 protected:
  std::string Commands() const { return home_.path() + "/emulator-commands"; }

  void StartOnCameras(const std::string& devices, const std::string& formats = "yuyv,mjpeg") {
    Start({}, testing::EmulatedCameraEnvironment(devices, formats, Commands()));
  }

  std::map<std::string, std::string> Report(const std::string& device = "/dev/video0") {
    return testing::EmulatorReport(Commands(), device, home_.path());
  }

  // Asks the emulator until `key` has `value` (controls reach it on the program's
  // thread, reports on the emulator's wait); the last report.
  std::map<std::string, std::string> WaitForReport(const std::string& key, const std::string& value) {
    std::map<std::string, std::string> report;
    for (int attempt = 0; attempt < 50; ++attempt) {
      report = Report();
      if (report[key] == value) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return report;
  }

  // Waits for a text and fails the test when it does not come.
  WindowPicture Expect(int line, uint16_t colour, const std::string& text) {
    WindowPicture picture = WaitForText(line, colour, text);
    EXPECT_TRUE(Shows(picture, line, colour, text))
        << "line " << line << " shows \"" << testing::TextLine(font_, picture, line, colour) << "\", not \"" << text
        << "\"";
    return picture;
  }

  WindowPicture WaitForCameraPicture(int timeoutMs = 10000) {
    return testing::WaitForPicture(
        x_, window_, [](const WindowPicture& p) { return PreviewPsnr(p) >= 30; }, timeoutMs);
  }
  WindowPicture WaitForNoCamera(int timeoutMs = 10000) {
    return testing::WaitForPicture(
        x_, window_,
        [&](const WindowPicture& p) { return ShowsColourBars(p) && Shows(p, kLastLine, kYellow, "No camera"); },
        timeoutMs);
  }

  // The milliseconds `wait` took.
  template <typename Wait>
  static int Timed(Wait wait) {
    const auto start = std::chrono::steady_clock::now();
    wait();
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }
};

TEST_F(CameraProgram, ShowsAndPhotographsTheSceneFromEitherFormat) {
  for (const std::string format : {"yuyv", "mjpeg"}) {
    SCOPED_TRACE(format);
    fs::remove_all(home_.path() + "/Pictures");
    // The largest photo size, 1280 x 1024, is the fifth of the size list.
    StoreSettings({{kPhotoSize, 4}});
    StartOnCameras("/dev/video0", format);
    Expect(0, kGreen, " Photo >");
    const std::map<std::string, std::string> report = Report();
    EXPECT_EQ(report.at("streaming"), "1");
    EXPECT_EQ(report.at("format").substr(0, 4), format == "yuyv" ? "YUYV" : "MJPG");
    const WindowPicture shown = WaitForCameraPicture();
    Save(shown, "live-" + format);
    EXPECT_GE(PreviewPsnr(shown), 30) << "the live picture is not the camera's";

    Keys({"Return"});
    Expect(0, kGreen, "Choose action");
    Keys({"Return"});  // "Save Photo"
    Expect(0, kGreen, " Photo >");
    std::vector<std::string> photos;
    for (int waited = 0; waited < 15000 && photos.empty(); waited += 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(home_.path() + "/Pictures", error)) {
        if (entry.path().filename().string().front() != '.') photos.push_back(entry.path());  // not one being written
      }
    }
    Close();
    ASSERT_EQ(photos.size(), 1u);
    int width = 0, height = 0;
    const std::vector<uint32_t> photo = testing::DecodeJpeg(photos[0], home_.path() + "/photo.ppm", width, height);
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 1024);
    // The camera's 1920 x 1080 frame with its sides cut to the photo's 5:4.
    const CameraWindow photoWindow{1920, 1080, 284, 0, 1350, 1080};
    EXPECT_GE(testing::LumaPsnr(photo, width, height, 1, photoWindow), 30) << "the photo is not the camera's";
  }
}

TEST_F(CameraProgram, MenuChangesReachTheCameraAndOutliveUnpluggingIt) {
  StartOnCameras("/dev/video0", "yuyv");
  WaitForCameraPicture();
  // Main menu: Settings, Image, the mode, Adjust, Control.
  Keys({"Tab", "Down", "Down", "Down", "Return"});
  Expect(1, kPink, ">Brightness:5");
  // One step up of the program's 1..9 (middle 5) is a quarter of the way from the
  // camera's default 0 to its maximum 64; one step down of contrast a quarter of the
  // way from 32 to 0.
  Keys({"Right"});
  Expect(1, kPink, ">Brightness:6");
  EXPECT_EQ(WaitForReport(kBrightness, "16")[kBrightness], "16");
  Keys({"Down", "Left"});
  Expect(2, kPink, ">Contrast  :4");
  EXPECT_EQ(WaitForReport(kContrast, "24")[kContrast], "24");
  // Control: Flicker from Auto (which this camera lacks) over 50 Hz to 60 Hz, the
  // camera's power-line item 2.
  Keys({"BackSpace", "Down", "Return"});
  Expect(1, kPink, ">Flicker   :Auto");
  Keys({"Right", "Right"});
  Expect(1, kPink, ">Flicker   :60hz");
  EXPECT_EQ(WaitForReport(kPowerLine, "2")[kPowerLine], "2");
  Keys({"Tab"});
  Expect(0, kGreen, " Photo >");

  WindowPicture picture;
  SendEmulatorCommand(Commands(), "unplug /dev/video0");
  int waited = Timed([&] { picture = WaitForNoCamera(); });
  Save(picture, "unplugged");
  ASSERT_TRUE(ShowsColourBars(picture) && Shows(picture, kLastLine, kYellow, "No camera")) << "after the unplug";
  EXPECT_LE(waited, kPlugBoundMs) << "the test picture came late";
  RecordProperty("unplugged_ms", waited);

  SendEmulatorCommand(Commands(), "plug /dev/video0");
  waited = Timed([&] { picture = WaitForCameraPicture(); });
  Save(picture, "replugged");
  ASSERT_GE(PreviewPsnr(picture), 30) << "no camera picture after the replug";
  EXPECT_LE(waited, kPlugBoundMs) << "the camera's picture came late";
  RecordProperty("replugged_ms", waited);
  EXPECT_FALSE(Shows(picture, kLastLine, kYellow, "No camera"));
  // The new camera got the settings the old one had.
  const std::map<std::string, std::string> report = Report();
  EXPECT_EQ(report.at(kBrightness), "16");
  EXPECT_EQ(report.at(kContrast), "24");
  EXPECT_EQ(report.at(kPowerLine), "2");
  Close();
}

TEST_F(CameraProgram, StartsWithoutACameraTakesOneWhenItComesAndEndsWell) {
  // A phone-like camera, not there at the start: it has no hue control.
  StartOnCameras("/dev/video0:torch:absent");
  WindowPicture picture = WaitForNoCamera();
  Save(picture, "no-camera");
  ASSERT_TRUE(ShowsColourBars(picture) && Shows(picture, kLastLine, kYellow, "No camera")) << "at the start";

  SendEmulatorCommand(Commands(), "plug /dev/video0");
  const int waited = Timed([&] { picture = WaitForCameraPicture(); });
  ASSERT_GE(PreviewPsnr(picture), 30) << "no camera picture after plugging it in";
  EXPECT_LE(waited, kPlugBoundMs) << "the camera's picture came late";

  // Hue is refused: no other control stands in for it.
  const std::map<std::string, std::string> before = Report();
  ASSERT_EQ(before.count(kHue), 0u);
  Keys({"Tab", "Down", "Down", "Down", "Return", "Down", "Down", "Down"});
  Expect(4, kPink, ">Hue       :5");
  Keys({"Right"});
  Expect(4, kPink, ">Hue       :6");
  EXPECT_EQ(Report(), before);

  // Gone again, and the program ends as usual.
  Keys({"Tab"});
  SendEmulatorCommand(Commands(), "unplug /dev/video0");
  picture = WaitForNoCamera();
  EXPECT_TRUE(ShowsColourBars(picture) && Shows(picture, kLastLine, kYellow, "No camera")) << "after the unplug";
  Close();
}

TEST_F(CameraProgram, SaysABusyCameraIsBusyAndTakesItOnceItIsFree) {
  Start({}, testing::EmulatedCameraEnvironment("/dev/video0", "yuyv", Commands(), "busy"));
  WindowPicture picture = testing::WaitForPicture(x_, window_, [&](const WindowPicture& p) {
    return ShowsColourBars(p) && Shows(p, kLastLine, kYellow, "Camera busy");
  });
  Save(picture, "busy");
  ASSERT_TRUE(ShowsColourBars(picture) && Shows(picture, kLastLine, kYellow, "Camera busy"));

  // The other program lets go: the camera is asked again every two seconds.
  SendEmulatorCommand(Commands(), "fault /dev/video0 none");
  picture = WaitForCameraPicture(kBusyRetryMs + kPlugBoundMs);
  EXPECT_GE(PreviewPsnr(picture), 30) << "no camera picture once the camera was free";
  EXPECT_FALSE(Shows(picture, kLastLine, kYellow, "Camera busy"));
  Close();
}

}  // namespace
}  // namespace vizora

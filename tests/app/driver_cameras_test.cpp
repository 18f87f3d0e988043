// The real program on the handhelds whose cameras are drivers ("DSC1:" on model code
// 14, "LCM1:" on model code 0), here the simulated ones: the live picture shows what
// the camera sees, a photo decodes to it, and a driver stuck in a frame does not hold
// up the exit.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/app/driven_program.h"

extern char** environ;

namespace vizora {
namespace {

namespace fs = std::filesystem;

struct Model {
  const char* name;
  const char* modelText;  // what the device calls itself
  const char* label;      // for the screenshots kept
};
constexpr Model kModels[] = {{"DSC1 (model code 14)", "VIZORA_OEM_INFO=MPX220 phone", "dsc1"},
                             {"LCM1 (model code 0)", "VIZORA_OEM_INFO=PM10A", "lcm1"}};

using Rgb = std::array<int, 3>;
// What the camera sees: four colours, one per quarter, left to right and top to bottom.
constexpr Rgb kQuarters[4] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 200}, {220, 210, 60}};

Rgb Unpack(uint32_t pixel) {
  return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF), static_cast<int>(pixel & 0xFF)};
}

bool Near(const Rgb& seen, const Rgb& expected, int tolerance) {
  for (size_t c = 0; c < 3; ++c) {
    if (std::abs(seen[c] - expected[c]) > tolerance) return false;
  }
  return true;
}

// The quarter colours at the middle of each quarter of a width x height picture.
bool ShowsQuarters(const std::function<Rgb(int, int)>& at, int width, int height, int tolerance) {
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2 * 2 + 1) * width / 4;
    const int y = (q / 2 * 2 + 1) * height / 4;
    if (!Near(at(x, y), kQuarters[q], tolerance)) return false;
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::string pixels;  // R, G, B
};

// The JPEG decoded by libjpeg-turbo's djpeg.
Decoded DecodeWithDjpeg(const std::string& jpeg, const std::string& ppm) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, ppm.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string arguments[] = {"djpeg", "-ppm", jpeg};
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, "djpeg", &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  Decoded picture;
  if (status != 0) return picture;
  const std::string data = ReadFile(ppm);
  int maximum = 0, offset = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maximum, &offset) != 3) return {};
  picture.pixels = data.substr(static_cast<size_t>(offset) + 1);
  return picture;
}

class DriverCameras : public testing::DrivenProgram {
 protected:
  void SetUp() override {
    DrivenProgram::SetUp();
    if (IsSkipped()) return;
    picture_ = home_.path() + "/quarters.ppm";
    std::ofstream file(picture_, std::ios::binary);
    constexpr int kSide = 64;
    file << "P6\n" << kSide << " " << kSide << "\n255\n";
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const Rgb& colour = kQuarters[(y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0)];
        for (int c : colour) file.put(static_cast<char>(c));
      }
    }
  }

  std::string Pictures() const { return home_.path() + "/Pictures"; }

  std::vector<std::string> WaitForPhotos(int timeoutMs = 15000) {
    std::vector<std::string> names;
    for (int waited = 0; waited < timeoutMs && names.empty(); waited += 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(Pictures(), error)) {
        if (entry.path().filename().string().front() != '.') names.push_back(entry.path());  // not one being written
      }
    }
    return names;
  }

  std::string picture_;
};

TEST_F(DriverCameras, ShowWhatTheCameraSeesAndPhotographIt) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name);
    fs::remove_all(Pictures());
    Start({}, {model.modelText, "VIZORA_DRIVER_PICTURE=" + picture_});
    const testing::WindowPicture shown = testing::WaitForPicture(x_, window_, [](const testing::WindowPicture& p) {
      return p.width > 0 && ShowsQuarters([&p](int x, int y) { return Unpack(p.pixels[size_t(y) * p.width + x]); },
                                          p.width, p.height, 24);
    });
    testing::WritePpm(::testing::TempDir() + "vizora-driver-" + model.label + ".ppm", shown.pixels, shown.width,
                      shown.height);
    EXPECT_TRUE(ShowsQuarters([&shown](int x, int y) { return Unpack(shown.pixels[size_t(y) * shown.width + x]); },
                              shown.width, shown.height, 24))
        << "the live picture shows the camera's four quarters";

    WaitForText(0, testing::kTextGreen, " Photo >");
    Keys({"Return"});
    ASSERT_TRUE(Shows(WaitForText(0, testing::kTextGreen, "Choose action"), 0, testing::kTextGreen, "Choose action"));
    Keys({"Return"});  // "Save Photo"
    const std::vector<std::string> photos = WaitForPhotos();
    Close();
    ASSERT_EQ(photos.size(), 1u);
    const Decoded photo = DecodeWithDjpeg(photos[0], home_.path() + "/decoded.ppm");
    ASSERT_GT(photo.width, 0) << "the photo decodes";
    EXPECT_TRUE(ShowsQuarters(
        [&photo](int x, int y) {
          const size_t at = (size_t(y) * photo.width + x) * 3;
          return Rgb{static_cast<uint8_t>(photo.pixels[at]), static_cast<uint8_t>(photo.pixels[at + 1]),
                     static_cast<uint8_t>(photo.pixels[at + 2])};
        },
        photo.width, photo.height, 16))
        << "the photo shows the camera's four quarters (" << photo.width << "x" << photo.height << ")";
  }
}

// Every frame takes the driver three seconds, far past the second that End and Deinit
// wait: closing the window still ends the program, cleanly, soon after.
TEST_F(DriverCameras, ADriverStuckInAFrameDoesNotHoldUpTheExit) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name);
    Start({}, {model.modelText, "VIZORA_DRIVER_FAULTS=block-frames=3000"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto closing = std::chrono::steady_clock::now();
    testing::CloseWindow(x_, window_);
    EXPECT_EQ(WaitForExit(15000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(6))
        << "two stop time-outs and the rest of the frame at most";
  }
}

}  // namespace
}  // namespace vizora

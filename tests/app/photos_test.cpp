// Photos and interval series taken by the real program of its colour-bar test picture,
// checked by decoding the files with independent tools: libjpeg-turbo's djpeg for the
// JPEG files, a plain reader for the BMP files.

#include "tests/app/driven_program.h"
#include "tests/app/test_picture_bars.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace vizora {
namespace {

namespace fs = std::filesystem;

// Entries of the stored settings list.
constexpr int kCaptureMode = 15;
constexpr int kPhotoFormat = 16;
constexpr int kOrientation = 27;
constexpr int kIntervalDelay = 34;
constexpr int kAccumulate = 40;
// Indexes of their choices.
constexpr int kBmp = 0, kJpg422 = 1, kJpg420 = 2, kJpgGray = 3;
constexpr int kInterval = 2;
constexpr int kPortrait = 1;

// A PXA27x processor: the program's own encoder instead of the library.
const std::string kBuiltinEncoder = "VIZORA_CPUINFO=Hardware : PXA270 handheld";

struct Picture {
  int width = 0;
  int height = 0;
  int components = 0;           // 1 grey, 3 colour
  std::vector<uint8_t> pixels;  // rows top to bottom, R G B (or grey)

  std::array<int, 3> At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * components;
    if (components == 1) return {pixels[i], pixels[i], pixels[i]};
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// djpeg's PNM output: P5 (grey) or P6 (colour).
Picture DecodeWithDjpeg(const std::string& jpeg, const std::string& pnm) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, pnm.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {"djpeg", "-pnm", jpeg};
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, "djpeg", &actions, nullptr, pointers.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  Picture picture;
  if (status != 0) return picture;
  const std::string data = ReadFile(pnm);
  int maxValue = 0;
  int offset = 0;
  char kind[3] = {};
  if (std::sscanf(data.c_str(), "%2s %d %d %d%n", kind, &picture.width, &picture.height, &maxValue, &offset) != 4) {
    return {};
  }
  picture.components = std::string(kind) == "P5" ? 1 : 3;
  picture.pixels.assign(data.begin() + offset + 1, data.end());
  return picture;
}

// A 24-bit bottom-up BMP, checked field by field while it is read.
Picture ReadBmp(const std::string& path) {
  const std::string data = ReadFile(path);
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8 |
                                 static_cast<uint8_t>(data[at + 2]) << 16 | static_cast<uint8_t>(data[at + 3]) << 24);
  };
  Picture picture;
  if (data.size() < 54 || data.compare(0, 2, "BM") != 0) return picture;
  const int width = static_cast<int>(u32(18));
  const int height = static_cast<int>(u32(22));
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  EXPECT_EQ(static_cast<uint8_t>(data[28]), 24) << "24 bits per pixel";
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(2), data.size());
  if (data.size() != 54 + row * static_cast<size_t>(height)) return picture;
  picture.width = width;
  picture.height = height;
  picture.components = 3;
  for (int y = 0; y < height; ++y) {
    const size_t start = 54 + row * static_cast<size_t>(height - 1 - y);  // bottom row first
    for (int x = 0; x < width; ++x) {
      const size_t at = start + static_cast<size_t>(x) * 3;
      picture.pixels.insert(picture.pixels.end(), {static_cast<uint8_t>(data[at + 2]),
                                                   static_cast<uint8_t>(data[at + 1]), static_cast<uint8_t>(data[at])});
    }
    for (size_t pad = start + static_cast<size_t>(width) * 3; pad < start + row; ++pad) EXPECT_EQ(data[pad], 0);
  }
  return picture;
}

// The eight bars across the picture, or down it from the top for a quarter-turned
// photo (whose top is the test picture's right edge).
void ExpectBars(const Picture& picture, bool grey, bool turned, const std::string& what) {
  ASSERT_GT(picture.width, 0) << what << ": not decoded";
  const int extent = turned ? picture.height : picture.width;
  for (int bar = 0; bar < 8; ++bar) {
    const int along = (2 * bar + 1) * extent / 16;
    const std::array<int, 3> pixel =
        turned ? picture.At(picture.width / 2, extent - 1 - along) : picture.At(along, picture.height / 2);
    const std::array<int, 3> expected = testing::TestPictureBar(bar, grey);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixel[static_cast<size_t>(c)], expected[static_cast<size_t>(c)], 12)
          << what << ": bar " << bar << " component " << c;
    }
  }
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A photo being written has a hidden name until it is whole.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().front() != '.') names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Photos : public testing::DrivenProgram {
 protected:
  std::string Pictures() const { return home_.path() + "/Pictures"; }

  // Waits until the picture folder holds `count` files; their names.
  std::vector<std::string> WaitForFiles(size_t count, int timeoutMs = 15000) {
    for (int waited = 0; waited < timeoutMs && FilesIn(Pictures()).size() < count; waited += 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return FilesIn(Pictures());
  }

  // Enter takes the photo; the choices appear over the frozen picture.
  void TakePhoto() {
    WaitForText(0, testing::kTextGreen, " Photo >");
    Keys({"Return"});
    const testing::WindowPicture picture = WaitForText(0, testing::kTextGreen, "Choose action");
    ASSERT_TRUE(Shows(picture, 0, testing::kTextGreen, "Choose action")) << "no choices after the photo";
  }
};

TEST_F(Photos, EveryFormatWithEitherEncoderShowsTheBars) {
  const struct {
    const char* name;
    int format;
    bool builtin;
    bool grey;
  } cases[] = {
      {"JPG 422 (library)", kJpg422, false, false}, {"JPG 420 (library)", kJpg420, false, false},
      {"JPG Gray (library)", kJpgGray, false, true}, {"BMP", kBmp, false, false},
      {"JPG 422 (built-in)", kJpg422, true, false}, {"JPG Gray (built-in)", kJpgGray, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Pictures());
    StoreSettings({{kPhotoFormat, c.format}});
    Start({}, c.builtin ? std::vector<std::string>{kBuiltinEncoder} : std::vector<std::string>{});
    TakePhoto();
    Keys({"Return"});  // "Save Photo"
    WaitForText(0, testing::kTextGreen, " Photo >");
    const std::vector<std::string> files = WaitForFiles(1);
    Close();
    ASSERT_EQ(files.size(), 1u);
    const std::string path = Pictures() + "/" + files[0];
    if (c.format == kBmp) {
      EXPECT_EQ(fs::path(path).extension(), ".bmp");
      ExpectBars(ReadBmp(path), false, false, c.name);
      continue;
    }
    EXPECT_EQ(fs::path(path).extension(), ".jpg");
    const Picture picture = DecodeWithDjpeg(path, home_.path() + "/decoded.pnm");
    EXPECT_EQ(picture.components, c.grey ? 1 : 3);
    ExpectBars(picture, c.grey, false, c.name);
  }
}

TEST_F(Photos, DontSaveLeavesNoFileAndPortraitPhotosAreTurned) {
  StoreSettings({{kOrientation, kPortrait}});
  Start();
  TakePhoto();
  EXPECT_EQ(WaitForFiles(1).size(), 1u) << "written before the choice";
  Keys({"Down", "Down", "Down", "Return"});  // past "View in Album" and the blank to "Don't save photo"
  WaitForText(0, testing::kTextGreen, " Photo >");
  EXPECT_TRUE(FilesIn(Pictures()).empty());

  TakePhoto();
  Keys({"Return"});
  const std::vector<std::string> files = WaitForFiles(1);
  Close();
  ASSERT_EQ(files.size(), 1u);
  const Picture picture = DecodeWithDjpeg(Pictures() + "/" + files[0], home_.path() + "/decoded.pnm");
  EXPECT_GT(picture.height, picture.width) << "a portrait photo";
  ExpectBars(picture, false, true, "portrait");
}

TEST_F(Photos, IntervalSeriesAveragesFourFramesPerNumberedShot) {
  StoreSettings({{kCaptureMode, kInterval}, {kIntervalDelay, 0}, {kAccumulate, 2}});
  Start();
  WaitForText(0, testing::kTextGreen, "< Interval >");
  Keys({"Return"});
  const std::vector<std::string> files = WaitForFiles(3, 30000);
  Keys({"Return"});  // ends the series
  WaitForText(0, testing::kTextGreen, "< Interval >");
  Close();
  ASSERT_GE(files.size(), 3u);
  for (size_t shot = 0; shot < 3; ++shot) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02zu.jpg", shot);
    EXPECT_NE(files[shot].find(suffix), std::string::npos) << files[shot];
  }
  ExpectBars(DecodeWithDjpeg(Pictures() + "/" + files[1], home_.path() + "/decoded.pnm"), false, false, "shot 1");
}

// Seen from outside, through key presses and screenshots: the time also holds the
// key's round trip through the X server and the screenshots that look for the live
// picture, which on a machine busy with other tests has taken several hundred
// milliseconds, and a sanitizer slows every frame several times over. So this bound
// catches a stop that hangs; the stop routine's second is measured inside the program
// (capture_flows_test).
#ifdef VIZORA_SANITIZED
constexpr auto kSecondAndALittle = std::chrono::milliseconds(8000);
#else
constexpr auto kSecondAndALittle = std::chrono::milliseconds(2000);
#endif

TEST_F(Photos, AnIntervalSeriesStoppedAtAnyMomentEndsWithinASecond) {
  StoreSettings({{kCaptureMode, kInterval}, {kIntervalDelay, 0}, {kAccumulate, 3}});  // 8 frames a shot
  Start();
  // The zoom shows only over the live picture, not while a series runs.
  WaitForText(0, testing::kTextGreen, "100%");
  // Before the first shot, as it begins, and in the middle of a shot's frames.
  for (int moment : {300, 3050, 3400}) {
    SCOPED_TRACE(moment);
    Keys({"Return"});
    ASSERT_FALSE(Shows(WaitForText(0, testing::kTextGreen, "100%", false), 0, testing::kTextGreen, "100%"));
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    const auto stop = std::chrono::steady_clock::now();
    Keys({"Return"});
    const testing::WindowPicture idle = WaitForText(0, testing::kTextGreen, "100%", true, 5000);
    const auto took = std::chrono::steady_clock::now() - stop;
    EXPECT_TRUE(Shows(idle, 0, testing::kTextGreen, "100%"));
    EXPECT_LT(took, kSecondAndALittle) << "back to the live picture within about a second";
  }
  Close();
}

TEST_F(Photos, ScreenShotIsTakenWhenTheProgramIsBroughtBack) {
  Start({"1"});
  WaitForText(4, testing::kTextBlue, "To start screen capture,");
  Keys({"Return"});  // minimises; the shot waits for the user's return
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(FilesIn(Pictures()).empty());
  testing::ProgramRun second(VIZORA_PROGRAM, {"1"}, home_.path());
  EXPECT_EQ(second.WaitForExit(10000), 0) << "the second start only brings the first back";
  const std::vector<std::string> files = WaitForFiles(1);
  ASSERT_EQ(files.size(), 1u);
  const Picture picture = DecodeWithDjpeg(Pictures() + "/" + files[0], home_.path() + "/decoded.pnm");
  EXPECT_EQ(picture.width, DisplayWidth(x_, DefaultScreen(x_)));
  EXPECT_EQ(picture.height, DisplayHeight(x_, DefaultScreen(x_)));
  Close();
}

// "View in Album" with a desktop whose opener opens nothing (no viewer takes the
// focus) or fails: the photo's choices keep working.
TEST_F(Photos, ViewInAlbumNeverTrapsTheUserInTheChoices) {
  const std::string bin = home_.path() + "/bin";
  fs::create_directories(bin);
  const struct {
    const char* name;
    const char* opener;
    bool failureShown;
  } cases[] = {
      {"opens nothing", "#!/bin/sh\nexit 0\n", false},
      {"reports failure", "#!/bin/sh\nexit 3\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Pictures());
    std::ofstream(bin + "/xdg-open") << c.opener;
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    Start({}, {"PATH=" + bin + ":/usr/bin:/bin"});
    TakePhoto();
    Keys({"Down", "Return"});  // "View in Album"
    if (c.failureShown) {
      constexpr int kLastLine = 480 / 32 - 1;  // the landscape window's text grid
      const testing::WindowPicture picture = WaitForText(kLastLine, testing::kTextYellow, "Cannot open the file");
      EXPECT_TRUE(Shows(picture, kLastLine, testing::kTextYellow, "Cannot open the file")) << "the failure is shown";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Keys({"Up", "Return"});  // "Save Photo"
    WaitForText(0, testing::kTextGreen, " Photo >");
    EXPECT_EQ(WaitForFiles(1).size(), 1u) << "the photo is kept";
    TakePhoto();  // the next Action takes a new one
    Keys({"Return"});
    EXPECT_EQ(WaitForFiles(2).size(), 2u);
    Close();
  }
}

}  // namespace
}  // namespace vizora

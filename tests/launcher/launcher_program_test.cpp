// The built trovix and vizora together on the test's X display: trovix starts one
// Vizora in the screen-recording mode, and a second start brings that one forward
// instead of starting another.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <thread>

#include "../app/program_runner.h"
#include "../app/window_text.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::TemporaryFolder;

// What a process's file in /proc holds; empty when the process has gone, even half-way
// through the reading (where a stream would throw).
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  ssize_t count = 0;
  while ((count = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(count));
  ::close(fd);
  return count < 0 ? std::string() : text;
}

// The Vizora processes started with "1" for this home; trovix does not wait for them,
// so they are found by their command line and environment.
std::vector<int> ScreenRecordingVizoras(const std::string& home) {
  const std::string commandLine = std::string(VIZORA_PROGRAM) + '\0' + "1" + '\0';
  const std::string homeEntry = '\0' + ("HOME=" + home) + '\0';
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadProcFile(entry.path() / "cmdline") != commandLine) continue;
    if (('\0' + ReadProcFile(entry.path() / "environ")).find(homeEntry) == std::string::npos) continue;
    found.push_back(std::stoi(name));
  }
  return found;
}

class TrovixProgram : public testing::OnXDisplay {
 protected:
  void TearDown() override {
    for (int pid : ScreenRecordingVizoras(home_.path())) kill(pid, SIGKILL);
    OnXDisplay::TearDown();
  }
  int RunTrovix() {
    ProgramRun trovix(TROVIX_PROGRAM, {}, home_.path());
    return trovix.WaitForExit(10000).value_or(-1);
  }
  Window WaitForWindow(int& pid) {
    for (int waited = 0; waited < 20000; waited += 50) {
      const std::vector<int> pids = ScreenRecordingVizoras(home_.path());
      if (pids.size() == 1) {
        pid = pids[0];
        if (Window window = testing::FindWindow(x_, "Vizora", pid)) return window;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  TemporaryFolder home_;
};

TEST_F(TrovixProgram, StartsOneScreenRecordingVizora) {
  ASSERT_EQ(RunTrovix(), 0);
  int pid = 0;
  const Window window = WaitForWindow(pid);
  ASSERT_NE(window, 0u) << "no Vizora window appeared";
  // The screen-recording mode tells the user how to start and stop.
  const testing::FontReader font;
  constexpr uint16_t kBlue = 0x001F;
  const testing::WindowPicture picture = testing::WaitForPicture(x_, window, [&](const testing::WindowPicture& p) {
    return testing::TextLine(font, p, 4, kBlue).find("To start screen capture,") != std::string::npos;
  });
  EXPECT_NE(testing::TextLine(font, picture, 4, kBlue).find("To start screen capture,"), std::string::npos);
  EXPECT_NE(testing::TextLine(font, picture, 8, kBlue).find("run Trovix again."), std::string::npos);

  EXPECT_EQ(RunTrovix(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ScreenRecordingVizoras(home_.path()), std::vector<int>{pid}) << "the running one answers the second start";

  // Its settings are the screen-recording mode's own.
  testing::CloseWindow(x_, window);
  const std::string stored = home_.path() + "/.config/vizora/Trovix.settings";
  for (int waited = 0; waited < 10000 && !fs::exists(stored); waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(stored));
  EXPECT_FALSE(fs::exists(home_.path() + "/.config/vizora/Vizora.settings"));
}

}  // namespace
}  // namespace vizora

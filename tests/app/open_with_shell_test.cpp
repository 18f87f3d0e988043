// Files open with the desktop's opener, found on PATH, with the path as one argument
// and never through a shell; here a stand-in opener records what it was given.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/activation.h"
#include "platform/shell.h"
#include "temporary_home.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;

class OpenWithShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = getenv("PATH")) savedPath_ = path;
    setenv("PATH", home_.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

  void InstallOpener() {
    const fs::path opener = fs::path(home_.path()) / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.new\"\n/bin/mv \"$0.new\" \"$0.arguments\"\n";
    fs::permissions(opener, fs::perms::owner_all);
  }
  std::string OpenerArguments() {
    const fs::path file = fs::path(home_.path()) / "xdg-open.arguments";
    for (int waited = 0; waited < 5000 && !fs::exists(file); waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  }

  testing::TemporaryHome home_;
  std::string savedPath_ = "/usr/bin:/bin";
};

TEST_F(OpenWithShellTest, PassesThePathAsOneArgument) {
  InstallOpener();
  const std::string path = "/tmp/My Pictures/$(touch x); 'quoted'.jpg";
  EXPECT_TRUE(platform::OpenWithShell(path));
  EXPECT_EQ(OpenerArguments(), path + "|");
}

TEST_F(OpenWithShellTest, NameLikeAnOptionIsMadeAPath) {
  InstallOpener();
  EXPECT_TRUE(platform::OpenWithShell("--help"));
  EXPECT_EQ(OpenerArguments(), "./--help|");
}

// The window keeps the user's attention when the opener starts: only the desktop
// moving the focus to the opened program takes it away.
TEST_F(OpenWithShellTest, StartingTheOpenerLeavesTheScreenToTheProgram) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::Display display;
  ASSERT_TRUE(display.Open({{64, 48}, 1, false, "shell"}));
  Program program;
  ProgramWindow window(program, display);
  SetFullScreen(window, true);
  OwnScreen(window, true);

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenWithShell(window, "/tmp/photo.jpg")) << "no opener on PATH";
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(program.renderer.screenOwned);
  ASSERT_NE(program.status.text.load(), nullptr) << "the user is told";
  EXPECT_STREQ(program.status.text.load(), kOpenerFailedText);

  program.status.text = nullptr;
  InstallOpener();
  EXPECT_TRUE(OpenWithShell(window, "/tmp/photo.jpg"));
  EXPECT_TRUE(program.renderer.screenOwned);
  EXPECT_EQ(OpenerArguments(), "/tmp/photo.jpg|");
  platform::InputEvent event;
  EXPECT_FALSE(display.NextEvent(event, 300)) << "an opener that succeeds reports nothing";
}

// An opener that starts but cannot open the file (no program for it) says so with its
// exit status; the report reaches the window's event loop.
TEST_F(OpenWithShellTest, AnOpenerThatFailsIsReportedToTheWindow) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::Display display;
  ASSERT_TRUE(display.Open({{64, 48}, 1, false, "shell"}));
  const fs::path opener = fs::path(home_.path()) / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nexit 3\n";
  fs::permissions(opener, fs::perms::owner_all);

  Program program;
  ProgramWindow window(program, display);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(OpenWithShell(window, "/tmp/photo.jpg"));
  platform::InputEvent event;
  ASSERT_TRUE(display.NextEvent(event, 5000));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "vizora: xdg-open could not open /tmp/photo.jpg (exit status 3)\n");
  EXPECT_EQ(event.kind, platform::InputEvent::Kind::kPosted);
  EXPECT_EQ(event.param, kOpenerFailedMessage);
}

// The opener's report may come after the window has gone; it is dropped then.
TEST_F(OpenWithShellTest, AReportAfterTheWindowClosedIsDropped) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  const fs::path opener = fs::path(home_.path()) / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nsleep 0.3\nexit 4\n";
  fs::permissions(opener, fs::perms::owner_all);
  ::testing::internal::CaptureStderr();
  {
    platform::Display display;
    ASSERT_TRUE(display.Open({{64, 48}, 1, false, "shell"}));
    Program program;
    ProgramWindow window(program, display);
    EXPECT_TRUE(OpenWithShell(window, "/tmp/photo.jpg"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("exit status 4"), std::string::npos);
}

}  // namespace
}  // namespace vizora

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
#include "image/preview_renderer.h"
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

TEST_F(OpenWithShellTest, WindowLeavesFullScreenOnlyWhenTheOpenerStarts) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::Display display;
  ASSERT_TRUE(display.Open({{64, 48}, 1, false, "shell"}));
  SetFullScreen(display, true);

  EXPECT_FALSE(OpenWithShell(display, "/tmp/photo.jpg")) << "no opener on PATH";
  EXPECT_TRUE(Renderer().screenOwned);

  InstallOpener();
  EXPECT_TRUE(OpenWithShell(display, "/tmp/photo.jpg"));
  EXPECT_FALSE(Renderer().screenOwned);
  EXPECT_EQ(OpenerArguments(), "/tmp/photo.jpg|");
}

}  // namespace
}  // namespace vizora

// The launcher as users run it: a copy of trovix in a folder of its own, beside a
// stand-in vizora that records its arguments.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vizora-launcher-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::copy_file(TROVIX_PROGRAM, folder_ / "trovix");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void WriteStandIn() {
    const fs::path program = folder_ / "vizora";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.arguments.new\"\n"
                              "mv \"$0.arguments.new\" \"$0.arguments\"\n";
    fs::permissions(program, fs::perms::owner_all);
  }

  // The exit code of the launcher, or -1 when it did not end normally.
  int RunLauncher() {
    std::string program = (folder_ / "trovix").string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::string ArgumentsSeen() {
    const fs::path file = folder_ / "vizora.arguments";
    for (int waited = 0; waited < 5000 && !fs::exists(file); waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST_F(LauncherTest, StartsTheProgramBesideItInScreenRecordingMode) {
  WriteStandIn();
  EXPECT_EQ(RunLauncher(), 0);
  EXPECT_EQ(ArgumentsSeen(), "1|");
}

TEST_F(LauncherTest, EndsWithZeroWhenTheProgramIsMissing) { EXPECT_EQ(RunLauncher(), 0); }

}  // namespace

// The real program keeps each mode's settings between runs: what it finds at start-up
// it writes back at exit, a damaged list comes back as all defaults, and the other
// mode's list is never touched.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "program_runner.h"

namespace vizora {
namespace {

using testing::CloseWindow;
using testing::FindWindow;
using testing::ProgramRun;
using testing::TemporaryFolder;

std::string List(int entries, int backlight, int touchScreen) {
  std::string text;
  for (int i = 0; i < entries; ++i) text += std::to_string(i == 23 ? backlight : i == 51 ? touchScreen : -1) + ",";
  return text;
}

std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class SettingsPersistence : public testing::OnXDisplay {
 protected:
  void SetUp() override {
    OnXDisplay::SetUp();
    std::filesystem::create_directories(folder_);
  }
  // Runs the program until its window shows, then closes it; its exit code.
  int RunOnce(const std::vector<std::string>& arguments) {
    ProgramRun vizora(VIZORA_PROGRAM, arguments, home_.path());
    if (!vizora.started()) return -1;
    Window window = 0;
    for (int waited = 0; waited < 20000 && window == 0; waited += 50) {
      window = FindWindow(x_, "Vizora", vizora.pid());
      if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (window == 0) return -1;
    CloseWindow(x_, window);
    return vizora.WaitForExit(10000).value_or(-1);
  }

  TemporaryFolder home_;
  const std::string folder_ = home_.path() + "/.config/vizora";
};

TEST_F(SettingsPersistence, ListFoundAtStartIsWrittenBackAtExit) {
  struct Case {
    const char* name;
    std::string stored;
    std::string afterRun;
  };
  const Case cases[] = {
      {"kept", List(52, 0, 2), List(52, 0, 2)},
      {"short list gives all defaults", List(51, 0, 2), List(52, -1, -1)},
      {"damaged list gives all defaults", "0,0,garbage", List(52, -1, -1)},
  };
  const std::string trovixList = List(52, 1, 0);
  std::ofstream(folder_ + "/Trovix.settings") << trovixList;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder_ + "/Vizora.settings") << c.stored;
    ASSERT_EQ(RunOnce({}), 0);
    EXPECT_EQ(ReadFile(folder_ + "/Vizora.settings"), c.afterRun);
  }
  EXPECT_EQ(ReadFile(folder_ + "/Trovix.settings"), trovixList) << "the camera mode never touches it";
}

TEST_F(SettingsPersistence, FirstRunOfEachModeStoresItsOwnList) {
  ASSERT_EQ(RunOnce({"1"}), 0);
  EXPECT_EQ(ReadFile(folder_ + "/Trovix.settings"), List(52, -1, -1));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/Vizora.settings"));
}

}  // namespace
}  // namespace vizora

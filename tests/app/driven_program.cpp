/*
 * Starts the real program, finds its window on the X display and then works it from outside:
 * xdotool sends keys and taps, and text is read back from pictures of the window. Start must come
 * first, since it sets the program and window that the other steps use.
 */
#include "tests/app/driven_program.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vizora::testing {

void DrivenProgram::SetUp() {
  OnXDisplay::SetUp();
  // A skip in the base class only returns from its own SetUp, so it has to be checked here.
  if (IsSkipped()) return;
  if (Xdotool({"version"}) != 0) GTEST_SKIP() << "needs xdotool (./test.sh installs it)";
}

void DrivenProgram::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  program_ = std::make_unique<ProgramRun>(VIZORA_PROGRAM, arguments, home_.path(), environment);
  ASSERT_TRUE(program_->started());
  // A test may start the program several times; an old window must not end the search.
  window_ = 0;
  // Looks every 50 ms, for about 20 seconds in all.
  for (int waited = 0; waited < 20000 && window_ == 0; waited += 50) {
    window_ = FindWindow(x_, "Vizora", program_->pid());
    if (window_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (window_ == 0) program_->PrintThreadStacks("showed no window");
  ASSERT_NE(window_, 0u) << "no Vizora window appeared";
}

int DrivenProgram::WaitForExit(int timeoutMs) {
  // No exit code within the time becomes -1, which Close reports as a failure.
  const int code = program_->WaitForExit(timeoutMs).value_or(-1);
  window_ = 0;
  return code;
}

void DrivenProgram::Close() {
  CloseWindow(x_, window_);
  EXPECT_EQ(WaitForExit(), 0);
}

void DrivenProgram::Keys(const std::vector<std::string>& keys) {
  // Waiting for the focus first keeps the keys from reaching another window.
  std::vector<std::string> arguments = {"windowfocus", "--sync", std::to_string(window_), "key", "--delay", "60"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  ASSERT_EQ(Xdotool(arguments), 0);
}

// The server handles the move before the click; no waiting for the move, which never
// comes when the pointer already is there.
void DrivenProgram::Tap(int x, int y) {
  ASSERT_EQ(Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y), "click",
                     "1"}),
            0);
}

bool DrivenProgram::Shows(const WindowPicture& picture, int line, uint16_t colour, const std::string& text) const {
  return TextLine(font_, picture, line, colour).find(text) != std::string::npos;
}

WindowPicture DrivenProgram::WaitForText(int line, uint16_t colour, const std::string& text, bool shown,
                                         int timeoutMs) {
  // After a time-out the picture may still lack the wanted state, so callers check it again with
  // Shows.
  return WaitForPicture(
      x_, window_, [&](const WindowPicture& picture) { return Shows(picture, line, colour, text) == shown; },
      timeoutMs);
}

void DrivenProgram::Save(const WindowPicture& picture, const std::string& name) {
  WritePpm(home_.path() + "/" + name + ".ppm", picture.pixels, picture.width, picture.height);
}

void DrivenProgram::StoreSettings(const std::vector<std::pair<int, int>>& entries, const std::string& product) {
  std::vector<int> list(52, -1);
  // at() throws for an entry outside 0 to 51; a negative one turns into a huge index and throws
  // too.
  for (const auto& [entry, index] : entries) list.at(static_cast<size_t>(entry)) = index;
  const std::string folder = home_.path() + "/.config/vizora";
  std::filesystem::create_directories(folder);
  std::ofstream file(folder + "/" + product + ".settings");
  for (int value : list) file << value << ',';
}

}  // namespace vizora::testing

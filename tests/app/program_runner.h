#pragma once
// Runs the real program for end-to-end tests: in a temporary home, on the test's X
// display, with SDL's software drawing so the pixels are the same everywhere.

// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace vizora::testing {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ProgramRun {
 public:
  // Starts `program` with `arguments`; `environment` entries ("NAME=value") are added
  // to a clean environment holding only the X display's, HOME, XDG_RUNTIME_DIR and PATH
  // (an entry of one of those names replaces it).
  ProgramRun(const std::string& program, const std::vector<std::string>& arguments, const std::string& home,
             const std::vector<std::string>& environment = {});
  ~ProgramRun();
  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The exit code once it ended within the time, else nothing (and the program's
  // thread stacks on stderr).
  std::optional<int> WaitForExit(int timeoutMs);
  // Prints where each thread of the running program is, saying `why`.
  void PrintThreadStacks(const std::string& why) const;

 private:
  int pid_ = -1;
};

// The top-level window with this title that process `pid` opened, or 0.
Window FindWindow(::Display* x, const std::string& title, int pid);
// Asks the window to close, as a window manager's close button does.
void CloseWindow(::Display* x, Window window);
// The window's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
std::vector<uint32_t> Screenshot(::Display* x, Window window, int& width, int& height);
// Writes a screenshot as a binary PPM, for a person to look at.
void WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

// A test that talks to the X display the suite runs on; skipped without one.
class OnXDisplay : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ::Display* x_ = nullptr;
};

}  // namespace vizora::testing

/*
 * Reads text back from the program's window and runs xdotool to drive it. Capture takes a
 * screenshot, TextLine cuts one line of it into character cells for a FontReader to recognise, and
 * WaitForPicture repeats the capture until the caller's test accepts it.
 */
#include "tests/app/window_text.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/app/program_runner.h"

extern char** environ;

namespace vizora::testing {

namespace {

// Sizes are in window pixels; at scale 2 a cell is 8 by 16 font pixels.
constexpr int kCellWidth = 16;
constexpr int kCellHeight = 32;
constexpr int kScale = 2;

// The window shows the program's 16-bit pixels widened to 24 bits; narrowing them
// again gives the colour the program drew.
uint16_t Narrow(uint32_t rgb) {
  // Keeps the top 5, 6 and 5 bits of red, green and blue, so 0xFFFF00 becomes 0xFFE0.
  return static_cast<uint16_t>(((rgb >> 19 & 0x1F) << 11) | ((rgb >> 10 & 0x3F) << 5) | (rgb >> 3 & 0x1F));
}

}  // namespace

WindowPicture Capture(::Display* x, Window window) {
  WindowPicture picture;
  picture.pixels = Screenshot(x, window, picture.width, picture.height);
  return picture;
}

std::string TextLine(const FontReader& font, const WindowPicture& picture, int line, uint16_t colour) {
  const auto ink = [&](int px, int py) {
    // Anything outside the picture counts as background, so a cell may reach past the bottom edge.
    if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) return false;
    return Narrow(picture.pixels[static_cast<size_t>(py) * static_cast<size_t>(picture.width) + px]) == colour;
  };
  std::string characters;
  const int top = line * kCellHeight;
  for (int left = 0; left + kCellWidth <= picture.width; left += kCellWidth) {
    characters += font.Read([&](int fx, int fy) { return ink(left + fx * kScale, top + fy * kScale); });
  }
  return characters;
}

WindowPicture WaitForPicture(::Display* x, Window window, const std::function<bool(const WindowPicture&)>& accept,
                             int timeoutMs) {
  // On a timeout the last picture is returned all the same, so callers must test it again. Only
  // the pauses count towards the limit, not the time the captures take.
  WindowPicture picture;
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    picture = Capture(x, window);
    if (!picture.pixels.empty() && accept(picture)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return picture;
}

int Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // Pointers are taken once argv is complete, since growing it could move the strings.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // Its own chatter ("xdotool version ...") stays out of the test log.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // 127 means xdotool did not start, and 128 that it did not exit normally.
  if (spawned != 0) return 127;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace vizora::testing

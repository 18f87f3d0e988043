// Reads text off the program's window, for scripts that drive the real program
// (tools/soak.sh) and need to know where it is:
//
//   window_text_probe WINDOW LINE COLOUR             the line as it reads now
//   window_text_probe WINDOW LINE COLOUR TEXT MS     waits up to MS ms for TEXT
//
// WINDOW is the X window id; LINE the text line (0 at the top as the user sees it),
// or "all" for every line, printed as "N:text"; COLOUR the RGB565 colour of the text
// (0x07E0 green, 0xF99F pink, 0xFFE0 yellow, 0xFFFF white). Prints what it read last;
// exit code 0 when it read the window (and found TEXT), 1 when TEXT did not come in
// time, 2 when the window cannot be read.

#include "tests/app/window_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  using namespace vizora::testing;
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s WINDOW LINE|all COLOUR [TEXT MS]\n", argv[0]);
    return 2;
  }
  const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const bool all = std::string(argv[2]) == "all";
  const int line = all ? -1 : std::atoi(argv[2]);
  const auto colour = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
  const std::string text = argc == 6 ? argv[4] : "";
  const int timeoutMs = argc == 6 ? std::atoi(argv[5]) : 0;

  ::Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "window_text_probe: cannot open the display\n");
    return 2;
  }
  const FontReader font;
  std::string read;
  bool found = false;
  const WindowPicture picture = WaitForPicture(
      x, window,
      [&](const WindowPicture& p) {
        read.clear();
        found = false;
        for (int n = all ? 0 : line; n <= (all ? p.height / 32 - 1 : line); ++n) {
          const std::string characters = TextLine(font, p, n, colour);
          found = found || characters.find(text) != std::string::npos;
          read += all ? std::to_string(n) + ":" + characters + "\n" : characters + "\n";
        }
        return found;
      },
      timeoutMs);
  XCloseDisplay(x);
  if (picture.pixels.empty()) return 2;
  std::fputs(read.c_str(), stdout);
  return found ? 0 : 1;
}

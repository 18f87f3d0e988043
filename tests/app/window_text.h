#pragma once
// Reads the program's own text off its window: the overlay and the menus are drawn
// with double-size cells (16 x 32 pixels) upright for the user in every orientation,
// so a line of a given colour can be read back and compared with what is expected.

// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/font_reader.h"

namespace vizora::testing {

struct WindowPicture {
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  int width = 0;
  int height = 0;
};

WindowPicture Capture(::Display* x, Window window);

// The characters of text line `line` drawn in the RGB565 colour `colour`; cells in
// other colours read as blanks or '?'.
std::string TextLine(const FontReader& font, const WindowPicture& picture, int line, uint16_t colour);

// Screenshots the window until `accept` likes one or the time is up; the last picture.
WindowPicture WaitForPicture(::Display* x, Window window, const std::function<bool(const WindowPicture&)>& accept,
                             int timeoutMs = 10000);

// Runs xdotool with these arguments on the test's display; its exit code.
int Xdotool(const std::vector<std::string>& arguments);

}  // namespace vizora::testing

#pragma once
// Reads back what was drawn on an upright text grid of a black picture, so a test can
// say "line 3 shows '>Backlight :Normal' in pink" instead of comparing pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "osd/text_context.h"
#include "tests/support/font_reader.h"

namespace vizora::testing {

// A black picture with an upright grid over it (text reads along the rows).
class TextScreen {
 public:
  TextScreen(int width, int height, bool doubleSize = false);
  TextContext& text() { return text_; }
  std::vector<uint16_t>& pixels() { return pixels_; }
  void Clear();

  // The characters of a line; '?' for a cell that matches no glyph, and the two cells
  // a wide mark reaches into show as '#'.
  std::string Line(int line) const;
  // The ink colour of a cell, 0 when it is empty.
  uint16_t Colour(int column, int line) const;
  // Every line, joined with line breaks and trailing blanks dropped, for messages.
  std::string All() const;

 private:
  bool Ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && pixels_[static_cast<size_t>(y) * width_ + x] != 0;
  }

  int width_;
  int height_;
  std::vector<uint16_t> pixels_;
  TextContext text_;
  FontReader font_;
};

}  // namespace vizora::testing

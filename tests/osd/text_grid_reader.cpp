/*
 * Hands its picture to the text code as an upright area, and turns each grid cell back into a
 * character by sampling the cell's pixels through FontReader.
 */
#include "tests/osd/text_grid_reader.h"

#include <algorithm>
#include <stdexcept>

namespace vizora::testing {

TextScreen::TextScreen(int width, int height, bool doubleSize)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {
  if (!LoadFont(text_, FontStripBitmap())) throw std::runtime_error("the built-in font does not load");
  // Loading the font resets the size and SetTextArea works out the grid from it, so the size has
  // to be set between the two.
  text_.doubleSize = doubleSize;
  SetTextArea(text_, pixels_.data(), 1, width, width, height);
}

void TextScreen::Clear() { std::fill(pixels_.begin(), pixels_.end(), 0); }

std::string TextScreen::Line(int line) const {
  const int scale = text_.doubleSize ? 2 : 1;
  const int top = line * text_.cellHeightPixels;
  std::string characters;
  for (uint32_t column = 0; column < text_.columns; ++column) {
    const int left = static_cast<int>(column) * text_.cellWidthPixels;
    // In double size a font pixel is a 2x2 block, and its top left pixel stands for the whole
    // block.
    characters += font_.Read([&](int x, int y) { return Ink(left + x * scale, top + y * scale); });
  }
  return characters;
}

uint16_t TextScreen::Colour(int column, int line) const {
  const int left = column * text_.cellWidthPixels;
  const int top = line * text_.cellHeightPixels;
  for (int y = top; y < top + text_.cellHeightPixels && y < height_; ++y) {
    for (int x = left; x < left + text_.cellWidthPixels && x < width_; ++x) {
      const uint16_t pixel = pixels_[static_cast<size_t>(y) * width_ + x];
      if (pixel != 0) return pixel;
    }
  }
  return 0;
}

std::string TextScreen::All() const {
  std::string all;
  for (uint32_t line = 0; line < text_.lines; ++line) {
    std::string characters = Line(static_cast<int>(line));
    // On a blank line the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    characters.erase(characters.find_last_not_of(' ') + 1);
    all += characters + "\n";
  }
  return all;
}

}  // namespace vizora::testing

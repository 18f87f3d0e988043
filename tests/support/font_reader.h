#pragma once
// Reads text back from pixels: a cell's ink is matched against the glyphs of the
// program's built-in font, so a test can say "this line shows '>Backlight'" instead
// of comparing pixels.

#include <cstdint>
#include <functional>
#include <vector>

namespace vizora::testing {

class FontReader {
 public:
  FontReader();

  // Ink at a font pixel of the cell: x counts from the cell's left edge (negative and
  // beyond 7 reach into the neighbouring cells), y from its top (0..15).
  using InkAt = std::function<bool(int x, int y)>;
  // The character of the cell; '#' for a cell that a wide mark (127, 128) to its left
  // reaches into, '?' when nothing matches.
  char Read(const InkAt& ink) const;

 private:
  bool Matches(const InkAt& ink, int code, int cellOffset) const;

  std::vector<std::vector<bool>> glyphs_;  // each code's ink, 32 x 16 font pixels
};

}  // namespace vizora::testing

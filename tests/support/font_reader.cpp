#include "tests/support/font_reader.h"

#include <algorithm>
#include <stdexcept>

#include "osd/text_context.h"

namespace vizora::testing {

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 128;
constexpr int kRowPixels = 32;  // a whole strip row: the wide marks reach 21 pixels
constexpr int kCellPixels = 8;
constexpr int kGlyphRows = 16;

}  // namespace

FontReader::FontReader() {
  TextContext text;
  if (!LoadFont(text, FontStripBitmap())) throw std::runtime_error("the built-in font does not load");
  // Each glyph drawn alone shows which font pixels are ink.
  std::vector<uint16_t> scratch(kRowPixels * kGlyphRows);
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    std::fill(scratch.begin(), scratch.end(), 0);
    SetTextArea(text, scratch.data(), 1, kRowPixels, kRowPixels, kGlyphRows);
    text.colour = 0xFFFF;
    DrawGlyph(text, code, scratch.data());
    std::vector<bool> ink(scratch.size());
    for (size_t i = 0; i < scratch.size(); ++i) ink[i] = scratch[i] != 0;
    glyphs_.push_back(std::move(ink));
  }
}

// The glyph's columns cellOffset..cellOffset+7 against the cell's ink, and for a part
// of a wide mark its first columns against the cell where it starts.
bool FontReader::Matches(const InkAt& ink, int code, int cellOffset) const {
  const std::vector<bool>& glyph = glyphs_[static_cast<size_t>(code - kFirstCode)];
  for (int y = 0; y < kGlyphRows; ++y) {
    for (int x = 0; x < kCellPixels; ++x) {
      if (ink(x, y) != glyph[static_cast<size_t>(y * kRowPixels + cellOffset + x)]) return false;
      if (cellOffset > 0 && ink(x - cellOffset, y) != glyph[static_cast<size_t>(y * kRowPixels + x)]) return false;
    }
  }
  return true;
}

char FontReader::Read(const InkAt& ink) const {
  // The cells a wide mark reaches into first: their ink, or its absence, is the mark's.
  for (int code : {127, 128}) {
    for (int part = 1; part < 3; ++part) {
      if (Matches(ink, code, part * kCellPixels)) return '#';
    }
  }
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    if (Matches(ink, code, 0)) return static_cast<char>(code);
  }
  return '?';
}

}  // namespace vizora::testing

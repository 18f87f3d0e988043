/*
 * Checks font loading, the text grid and glyph drawing against a second, slower model of the same
 * work. The model reads ink bits straight from the font strip, places them in the reader's
 * coordinates and turns those into picture coordinates, and the result is compared with the drawn
 * picture pixel by pixel. A context has to be prepared in a fixed order: load the font, choose the
 * size, set the text area, then place the cursor, because loading resets the size and setting the
 * area works out the grid and resets the cursor.
 */
#include "osd/text_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vizora {
namespace {

constexpr uint16_t kPicture = 0xABCD;  // what the camera left; text must keep it outside the ink
constexpr uint16_t kInk = 0x1234;

struct Picture {
  int width;
  int height;
  std::vector<uint16_t> pixels;
  Picture(int w, int h) : width(w), height(h), pixels(size_t(w) * h, kPicture) {}
  uint16_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

// The orientations as the preview renderer sets up the text area: 0 and 2 are the
// landscape ones, 1 is portrait, 3 portrait upside down.
void SetAreaFor(TextContext& text, Picture& picture, int orientation) {
  const int w = picture.width;
  const int h = picture.height;
  uint16_t* at = picture.pixels.data();
  switch (orientation) {
    case 0: SetTextArea(text, at + (h - 1) * w, -w, 1, h, w); break;
    case 1: SetTextArea(text, at, 1, w, w, h); break;
    case 2: SetTextArea(text, at + (w - 1), w, -1, h, w); break;
    default: SetTextArea(text, at + (h - 1) * w + (w - 1), -1, -w, w, h); break;
  }
}

// Where the pixel the reader sees at (u along the line, v down the lines) lies in the picture.
std::pair<int, int> ReaderToPicture(int orientation, int u, int v, int w, int h) {
  switch (orientation) {
    case 0: return {v, h - 1 - u};
    case 1: return {u, v};
    case 2: return {w - 1 - v, u};
    default: return {w - 1 - u, h - 1 - v};
  }
}

TextContext LoadedText() {
  TextContext text;
  // ASSERT_TRUE can't be used here, since it returns without a value and this function returns a
  // context.
  EXPECT_TRUE(LoadFont(text, FontStripBitmap()));
  text.colour = kInk;
  return text;
}

// A glyph row as the reader sees it: bit 31 is the leftmost column, set for ink.
uint32_t InkRow(const TextContext& text, int code, int row) {
  // The glyphs are stacked from the first code downwards, but the bitmap stores its bottom row
  // first, so the row is counted from the end. For 'A' (65), row 0, in the 16-row font: 1552 - 1 -
  // (33 * 16 + 0) = 1023, which starts at byte 4092.
  const int storedRow = text.stripHeight - 1 - ((code - text.firstCode) * text.glyphHeight + row);
  const uint8_t* bytes = text.strip + storedRow * 4;
  const uint32_t stored = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  // A stored 0 bit is ink and a 1 is background, hence the inversion.
  return ~stored;
}

bool Ink(const TextContext& text, int code, int row, int column) {
  return (InkRow(text, code, row) >> (31 - column)) & 1;
}

struct Placed {
  int code;
  int column;
  int line;
};

// The picture as it must look after drawing `glyphs`: every font ink pixel scaled,
// cut at the area's edge along the line, and turned into the picture's orientation.
Picture Expected(const TextContext& text, int w, int h, int orientation, const std::vector<Placed>& glyphs) {
  Picture picture(w, h);
  const int areaWidth = orientation % 2 == 1 ? w : h;
  const int scale = text.doubleSize ? 2 : 1;
  for (const Placed& glyph : glyphs) {
    for (int row = 0; row < text.glyphHeight; ++row) {
      for (int column = 0; column < 32; ++column) {
        if (!Ink(text, glyph.code, row, column)) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const int u = glyph.column * 8 * scale + column * scale + dx;
            const int v = glyph.line * text.glyphHeight * scale + row * scale + dy;
            // In double size on a 240-pixel line the last column is 14 and starts at 14 * 8 * 2 =
            // 224, so font column 8 would fall on 240 and is cut there with all that follow.
            if (u >= areaWidth) continue;
            const auto [x, y] = ReaderToPicture(orientation, u, v, w, h);
            picture.at(x, y) = kInk;
          }
        }
      }
    }
  }
  return picture;
}

// Reports the first differing pixel rather than two 76800-element vectors.
void ExpectSamePicture(Picture& actual, Picture& expected) {
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (actual.at(x, y) != expected.at(x, y)) {
        FAIL() << "pixel (" << x << ", " << y << ") is " << std::hex << actual.at(x, y) << ", expected "
               << expected.at(x, y);
      }
    }
  }
}

TEST(TextGrid, CellsFollowTheAreaAndTheSize) {
  struct Case {
    int width, height, orientation;
    bool doubleSize;
    uint32_t columns, lines;
    int32_t cellWidth, cellHeight;
  };
  // The counts are the area divided by the cell: 240 / 8 = 30 columns and 320 / 16 = 20 lines in
  // portrait, 320 / 8 = 40 and 240 / 16 = 15 in landscape. Doubling both the display and the cell
  // leaves them unchanged.
  const Case cases[] = {
      {240, 320, 1, false, 30, 20, 8, 16},  // portrait
      {240, 320, 3, false, 30, 20, 8, 16},
      {240, 320, 0, false, 40, 15, 8, 16},  // landscape
      {240, 320, 2, false, 40, 15, 8, 16},
      {480, 640, 1, true, 30, 20, 16, 32},  // large display, double size
      {480, 640, 0, true, 40, 15, 16, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " orientation " << c.orientation);
    TextContext text = LoadedText();
    text.doubleSize = c.doubleSize;
    // A cursor away from the origin, to show that setting the area moves it back to the first
    // cell.
    text.column = 7;
    text.line = 3;
    Picture picture(c.width, c.height);
    SetAreaFor(text, picture, c.orientation);
    EXPECT_EQ(text.columns, c.columns);
    EXPECT_EQ(text.lines, c.lines);
    EXPECT_EQ(text.cellWidthPixels, c.cellWidth);
    EXPECT_EQ(text.cellHeightPixels, c.cellHeight);
    EXPECT_EQ(text.column, 0);
    EXPECT_EQ(text.line, 0);
  }
}

TEST(DrawText, LaysCharactersOnTheGridAndReturnsTheCellsUsed) {
  struct Case {
    const char* name;
    int32_t column, line;
    std::string characters;
    int32_t drawn;
    int32_t endColumn, endLine;
    std::vector<Placed> glyphs;
  };
  // The return value counts cells, not characters: a carriage return and a dropped leading tilde
  // add nothing, while a code without a glyph still takes its cell. Drawing stops once the cursor
  // is outside the grid, so "ABCDE" from column 28 uses two cells and leaves the cursor at 30.
  const Case cases[] = {
      {"a word", 0, 0, "Hi!", 3, 3, 0, {{'H', 0, 0}, {'i', 1, 0}, {'!', 2, 0}}},
      {"continues at the cursor", 5, 2, "x", 1, 6, 2, {{'x', 5, 2}}},
      {"cut at the last column", 28, 0, "ABCDE", 2, 30, 0, {{'A', 28, 0}, {'B', 29, 0}}},
      {"carriage return", 3, 0, "AB\rC", 3, 1, 1, {{'A', 3, 0}, {'B', 4, 0}, {'C', 0, 1}}},
      {"carriage return off the last line", 0, 19, "A\rB", 1, 0, 20, {{'A', 0, 19}}},
      {"below the last line", 0, 20, "A", 0, 0, 20, {}},
      {"negative cursor", -1, 0, "A", 0, -1, 0, {}},
      {"codes outside the font keep their cell", 0, 0, "\x01Z\x1f\xff", 4, 4, 0, {{'Z', 1, 0}}},
      {"both wide symbols", 0, 0, "\x7f\x80", 2, 2, 0, {{127, 0, 0}, {128, 1, 0}}},
      {"leading tilde dropped", 0, 0, "~A~", 2, 2, 0, {{'A', 0, 0}, {'~', 1, 0}}},
      {"only the first tilde dropped", 0, 0, "~~", 1, 1, 0, {{'~', 0, 0}}},
      {"tilde later", 0, 0, "A~", 2, 2, 0, {{'A', 0, 0}, {'~', 1, 0}}},
      {"space draws nothing", 0, 0, "  ", 2, 2, 0, {}},
      {"empty", 4, 4, "", 0, 4, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextContext text = LoadedText();
    Picture picture(240, 320);
    SetAreaFor(text, picture, 1);
    text.column = c.column;
    text.line = c.line;
    EXPECT_EQ(DrawText(text, c.characters.c_str()), c.drawn);
    EXPECT_EQ(text.column, c.endColumn);
    EXPECT_EQ(text.line, c.endLine);
    Picture expected = Expected(text, 240, 320, 1, c.glyphs);
    ExpectSamePicture(picture, expected);
  }
}

// Every orientation and both sizes, with the wide symbols in the last column where
// they reach past the area's edge: nothing may land outside the area (in the last
// line an overshoot would leave the picture, which the address sanitizer reports).
TEST(DrawText, EveryOrientationAndSizeDrawsUprightAndStaysInTheArea) {
  for (int orientation = 0; orientation < 4; ++orientation) {
    for (bool doubleSize : {false, true}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << (doubleSize ? " double" : ""));
      TextContext text = LoadedText();
      text.doubleSize = doubleSize;
      Picture picture(240, 320);
      SetAreaFor(text, picture, orientation);
      const int lastColumn = int(text.columns) - 1;
      const int lastLine = int(text.lines) - 1;

      // 'F' has no symmetry, so a mirrored or turned glyph can't pass, and cell (1, 1) needs the
      // steps along the line and down the lines to be right.
      text.column = 1;
      text.line = 1;
      EXPECT_EQ(DrawText(text, "F"), 1);
      // Each wide symbol advances the cursor by one cell only, so the second starts inside the
      // first one's ink. In portrait at single size they start at pixels 224 and 232 of 240,
      // leaving room for 16 and 8 of their columns.
      text.column = lastColumn - 1;
      text.line = 0;
      EXPECT_EQ(DrawText(text, "\x7f\x80"), 2);
      text.column = lastColumn;
      text.line = lastLine;
      EXPECT_EQ(DrawText(text, "\x7f"), 1);

      Picture expected = Expected(text, 240, 320, orientation,
                                  {{'F', 1, 1}, {127, lastColumn - 1, 0}, {128, lastColumn, 0},
                                   {127, lastColumn, lastLine}});
      ExpectSamePicture(picture, expected);
    }
  }
}

TEST(DrawText, TopLeftInkLandsInTheReadersTopLeft) {
  // The exit mark's corner pixel is ink: drawn at the first cell it must sit in the
  // picture corner that is top-left for the reader.
  struct Case {
    int orientation;
    int x, y;
  };
  const Case cases[] = {{0, 0, 319}, {1, 0, 0}, {2, 239, 0}, {3, 239, 319}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
    TextContext text = LoadedText();
    // The check below means something only if the font has ink at this pixel.
    ASSERT_TRUE(Ink(text, 127, 0, 0));
    Picture picture(240, 320);
    SetAreaFor(text, picture, c.orientation);
    DrawText(text, "\x7f");
    EXPECT_EQ(picture.at(c.x, c.y), kInk);
  }
}

TEST(DrawGlyph, DoubleSizeWritesEachInkPixelAsATwoByTwoBlock) {
  TextContext text = LoadedText();
  text.doubleSize = true;
  Picture picture(64, 64);
  SetAreaFor(text, picture, 1);
  // DrawGlyph takes an address instead of the cursor, but still needs the area set, as the steps
  // between pixels come from the context.
  DrawGlyph(text, 'A', &picture.at(0, 0));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Halving maps each 2x2 block to one font pixel: picture pixels (4, 2) to (5, 3) all read
      // column 2, row 1.
      const bool ink = Ink(text, 'A', y / 2, x / 2);
      EXPECT_EQ(picture.at(x, y), ink ? kInk : kPicture) << x << "," << y;
    }
  }
}

TEST(DrawGlyph, DrawsOnlyTheColumnsItIsGiven) {
  TextContext text = LoadedText();
  Picture picture(32, 16);
  SetAreaFor(text, picture, 1);
  // With a limit of 5, columns 0 to 4 are drawn. The picture is as wide as the whole strip, so ink
  // in any later column would be seen.
  DrawGlyph(text, 127, &picture.at(0, 0), 5);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      EXPECT_EQ(picture.at(x, y), x < 5 && Ink(text, 127, y, x) ? kInk : kPicture) << x << "," << y;
    }
  }
}

using Bytes = std::vector<uint8_t>;

// Bitmap headers store numbers with the lowest byte first.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// A strip image of `glyphHeight` rows per glyph, every pixel background.
Bytes BlankStrip(int glyphHeight) {
  const uint32_t rows = 97 * glyphHeight;
  // 62 bytes are the 14-byte file header, the 40-byte info header and two palette entries of 4
  // bytes. At 8 rows per glyph 776 pixel rows follow, 3104 bytes, for a file of 3166.
  Bytes bitmap(62, 0);
  bitmap[0] = 'B';
  bitmap[1] = 'M';
  Put32(bitmap, 2, 62 + rows * 4);  // file size
  Put32(bitmap, 10, 62);            // where the pixel rows start
  Put32(bitmap, 14, 40);            // info header size
  Put32(bitmap, 18, 32);            // width
  Put32(bitmap, 22, rows);          // height, bottom row first
  // One write fills two 16-bit fields, the planes at 26 and the bits per pixel at 28.
  Put32(bitmap, 26, 1 | 1 << 16);   // one plane, one bit per pixel
  Put32(bitmap, 58, 0xFFFFFF);      // palette: 0 black, 1 white
  // Only the added bytes become 0xFF; the header written above keeps its values.
  bitmap.resize(62 + rows * 4, 0xFF);
  return bitmap;
}

TEST(LoadFont, TakesGlyphHeightFromTheStrip) {
  TextContext text;
  // Set beforehand to show that a successful load returns to single size.
  text.doubleSize = true;
  const Bytes bitmap = BlankStrip(8);
  ASSERT_TRUE(LoadFont(text, bitmap));
  EXPECT_EQ(text.glyphHeight, 8);
  EXPECT_EQ(text.stripHeight, 97 * 8);
  // The context points into the caller's bytes and holds no copy, so the bitmap must outlive it.
  EXPECT_EQ(text.strip, bitmap.data() + 62);
  EXPECT_FALSE(text.doubleSize);
}

TEST(LoadFont, AcceptsTheBuiltInStrip) {
  TextContext text;
  ASSERT_TRUE(LoadFont(text, FontStripBitmap()));
  EXPECT_EQ(text.stripWidth, 32);
  EXPECT_EQ(text.stripHeight, 1552);
  EXPECT_EQ(text.glyphHeight, 16);
  EXPECT_EQ(text.cellWidth, 8);
  EXPECT_EQ(text.firstCode, 32);
  EXPECT_EQ(text.glyphCount, 97);
  EXPECT_EQ(text.strip, FontStripBitmap().data() + 62);
}

TEST(LoadFont, RejectsMalformedBitmapsAndKeepsTheFont) {
  struct Case {
    const char* name;
    void (*corrupt)(Bytes&);
  };
  // Each case spoils one thing in a good file of 62 + 1552 * 4 = 6270 bytes. Twice the rows is
  // still a multiple of 97, so only the length check can refuse it. The overflowing offset plus
  // 6208 bytes of rows wraps in 32 bits to 6192, which would seem to fit. An offset of 66 needs
  // 6274 bytes, four too many.
  const Case cases[] = {
      {"shorter than the headers", [](Bytes& b) { b.resize(61); }},
      {"pixel rows cut short", [](Bytes& b) { b.pop_back(); }},
      {"not a bitmap", [](Bytes& b) { b[1] = 'A'; }},
      {"old 12-byte header", [](Bytes& b) { Put32(b, 14, 12); }},
      {"16 pixels wide", [](Bytes& b) { Put32(b, 18, 16); }},
      {"no rows", [](Bytes& b) { Put32(b, 22, 0); }},
      {"rows top first", [](Bytes& b) { Put32(b, 22, uint32_t(-1552)); }},
      {"not 97 glyphs", [](Bytes& b) { Put32(b, 22, 1551); }},
      {"more rows than stored", [](Bytes& b) { Put32(b, 22, 1552 * 2); }},
      {"two planes", [](Bytes& b) { b[26] = 2; }},
      {"8 bits per pixel", [](Bytes& b) { b[28] = 8; }},
      {"run-length compressed", [](Bytes& b) { Put32(b, 30, 1); }},
      {"pixels inside the header", [](Bytes& b) { Put32(b, 10, 54); }},
      {"pixels past the end", [](Bytes& b) { Put32(b, 10, uint32_t(b.size()) + 4); }},
      {"pixel offset overflowing", [](Bytes& b) { Put32(b, 10, 0xFFFFFFF0u); }},
      {"pixels run past the end", [](Bytes& b) { Put32(b, 10, 66); }},
  };
  const Bytes good(FontStripBitmap().begin(), FontStripBitmap().end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextContext text = LoadedText();
    // A good load would clear this, so finding it still set shows that a refused bitmap changed
    // nothing. The loader therefore has to finish its checks before it writes to the context.
    text.doubleSize = true;
    Bytes bad = good;
    c.corrupt(bad);
    EXPECT_FALSE(LoadFont(text, bad));
    EXPECT_EQ(text.strip, FontStripBitmap().data() + 62);
    EXPECT_EQ(text.stripHeight, 1552);
    EXPECT_EQ(text.glyphHeight, 16);
    EXPECT_TRUE(text.doubleSize);
  }
}

TEST(FontStrip, OrdinaryGlyphsFitTheirCellAndTheSymbolsAreWide) {
  const TextContext text = LoadedText();
  // Combines all rows of a glyph into one word, in which a bit is set if that column has ink in at
  // least one row.
  auto inkAcross = [&](int code) {
    uint32_t all = 0;
    for (int row = 0; row < text.glyphHeight; ++row) all |= InkRow(text, code, row);
    return all;
  };
  const uint32_t firstEightColumns = 0xFF000000u;
  // ~0u >> 21 leaves the low 11 bits, so the inverse is 0xFFFFF800, the leftmost 21 columns. At 8
  // pixels a cell, such a symbol reaches into three cells.
  const uint32_t first21Columns = ~(~0u >> 21);
  for (int code = 32; code <= 126; ++code) {
    EXPECT_EQ(inkAcross(code) & ~firstEightColumns, 0u) << "code " << code;
  }
  for (int code : {127, 128}) {
    EXPECT_NE(inkAcross(code) & ~firstEightColumns, 0u) << "code " << code;
    EXPECT_EQ(inkAcross(code) & ~first21Columns, 0u) << "code " << code;
  }
  EXPECT_EQ(inkAcross(' '), 0u);
  EXPECT_NE(inkAcross('A'), 0u);
}

}  // namespace
}  // namespace vizora

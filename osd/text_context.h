#pragma once
// Text over the live picture: the program's own bitmap font drawn straight into the
// 16-bit preview picture on a grid of character cells. The grid's axes follow the
// way the device is held, given as the pixel steps along a line and down the lines,
// so one drawing loop serves every orientation and the font is never rotated.

#include <cstdint>
#include <span>

namespace vizora {

struct TextContext {
  uint32_t columns = 0;       // characters per line of the text area
  uint32_t lines = 0;         // lines in the text area
  uint32_t colour = 0xFFFF;   // RGB565 ink of the next glyphs (low 16 bits)
  int32_t column = 0;         // cursor
  int32_t line = 0;
  bool doubleSize = false;    // every font pixel drawn as 2x2 pixels
  int32_t glyphHeight = 16;   // from the strip
  int32_t cellWidth = 8;
  int32_t cellWidthPixels = 8;
  int32_t cellHeightPixels = 16;
  int32_t xStep = 1;          // preview pixels from one pixel to the next along a line
  int32_t yStep = 0;          // preview pixels from one pixel row of the text to the next
  uint16_t* origin = nullptr; // top-left pixel of column 0, line 0 as the reader sees it
  const uint8_t* strip = nullptr;  // the strip's pixel rows, bottom row first, 4 bytes each
  int32_t stripWidth = 0;
  int32_t stripHeight = 0;
  int32_t firstCode = 32;
  int32_t glyphCount = 97;
  // Pixels along a line from the origin to the edge of the area; wide symbols are
  // clipped there so that no glyph ever writes outside the picture.
  int32_t areaWidthPixels = 0;
};

// The font strip built into the program: a 1-bit bitmap file image.
std::span<const uint8_t> FontStripBitmap();

// Points the context at a strip in the bitmap file layout (header, two palette
// entries, rows bottom first). False, and nothing changed, for a bitmap that is not a
// 32-pixel wide 1-bit strip of 97 glyphs.
bool LoadFont(TextContext& text, std::span<const uint8_t> bitmap);

void SetTextArea(TextContext& text, uint16_t* origin, int32_t xStep, int32_t yStep, int32_t areaWidth,
                 int32_t areaHeight);
// Draws at the cursor in the current colour, leaving the cursor behind the text; a
// carriage return starts the next line; what does not fit is dropped. A leading `~`
// is not drawn. Returns the number of cells used.
int32_t DrawText(TextContext& text, const char* characters);
// One glyph with its top-left corner at `pen`; codes outside 32..128 draw nothing.
// Only the first `fontPixelsAcross` pixel columns of the glyph are drawn (the wide
// symbols reach 21 columns), so a caller keeps ink inside the picture.
void DrawGlyph(const TextContext& text, int32_t code, uint16_t* pen, int32_t fontPixelsAcross = 32);

}  // namespace vizora

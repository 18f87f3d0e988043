/*
 * Copies the ink of 1-bit glyphs into a 16-bit picture. LoadFont checks the bitmap and records the
 * glyph measures, SetTextArea turns them and a picture area into a grid of cells, DrawText moves
 * the cursor over that grid and DrawGlyph sets the pixels. LoadFont resets doubleSize and
 * SetTextArea bakes it into the cell sizes, so choose it between the two calls. The context only
 * borrows the font bytes and the picture; both must outlive the drawing.
 */
#include "osd/text_context.h"

#include <bit>
#include <cstddef>

namespace vizora {

namespace {


constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kPaletteBytes = 2 * 4;
constexpr int32_t kStripWidth = 32;
// 32 one-bit pixels fill 4 bytes, already the row alignment of the bitmap format, so rows carry no
// padding.
constexpr size_t kStripRowBytes = 4;
constexpr int32_t kFirstCode = 32;
constexpr int32_t kGlyphCount = 97;  // 32..126 and the two wide symbols 127, 128
constexpr int32_t kCellWidth = 8;
constexpr char kCarriageReturn = 13;

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t LittleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// A strip row: its leftmost pixel in the most significant bit.
uint32_t StripRow(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// Distance in the picture from the origin to the cursor's cell.
ptrdiff_t CursorOffset(const TextContext& text) {
  return ptrdiff_t{text.line} * text.cellHeightPixels * text.yStep +
         ptrdiff_t{text.column} * text.cellWidthPixels * text.xStep;
}

bool CursorInArea(const TextContext& text) {
  // A negative cursor reads as a huge one: it is outside the area too.
  return static_cast<uint32_t>(text.line) < text.lines && static_cast<uint32_t>(text.column) < text.columns;
}

}  // namespace


bool LoadFont(TextContext& text, std::span<const uint8_t> bitmap) {
  if (bitmap.size() < kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes) return false;
  const uint8_t* file = bitmap.data();
  const uint8_t* info = file + kFileHeaderBytes;
  if (file[0] != 'B' || file[1] != 'M') return false;
  const uint32_t pixelOffset = LittleEndian32(file + 10);
  const uint32_t infoSize = LittleEndian32(info);
  const auto width = static_cast<int32_t>(LittleEndian32(info + 4));
  const auto height = static_cast<int32_t>(LittleEndian32(info + 8));  // negative would mean top row first
  const uint16_t planes = LittleEndian16(info + 12);
  const uint16_t bitsPerPixel = LittleEndian16(info + 14);
  const uint32_t compression = LittleEndian32(info + 16);
  if (infoSize != kInfoHeaderBytes || width != kStripWidth || planes != 1 || bitsPerPixel != 1 ||
      compression != 0) {
    return false;
  }
  // Refuses top-down bitmaps, whose row order DrawGlyph does not handle, and uneven bands; 1552
  // rows make 97 glyphs of 16.
  if (height <= 0 || height % kGlyphCount != 0) return false;
  const size_t pixelBytes = size_t(height) * kStripRowBytes;
  // The offset is compared with the size first, because the unsigned subtraction would wrap for an
  // offset beyond the end.
  if (pixelOffset < kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes || pixelOffset > bitmap.size() ||
      bitmap.size() - pixelOffset < pixelBytes) {
    return false;
  }

  text.strip = file + pixelOffset;
  text.stripWidth = width;
  text.stripHeight = height;
  text.firstCode = kFirstCode;
  text.glyphCount = kGlyphCount;
  text.glyphHeight = height / kGlyphCount;
  text.cellWidth = kCellWidth;
  text.doubleSize = false;
  return true;
}

void SetTextArea(TextContext& text, uint16_t* origin, int32_t xStep, int32_t yStep, int32_t areaWidth,
                 int32_t areaHeight) {
  const int32_t scale = text.doubleSize ? 2 : 1;
  text.origin = origin;
  text.xStep = xStep;
  text.yStep = yStep;
  text.cellWidthPixels = text.cellWidth * scale;
  text.cellHeightPixels = text.glyphHeight * scale;
  text.areaWidthPixels = areaWidth;
  // An empty grid makes CursorInArea refuse every position, so DrawText draws nothing. An area of
  // 320 x 240 with 8 x 16 cells gives 40 columns and 15 lines; doubled, 20 and 7, with 16 pixel
  // rows left over.
  const bool usable = areaWidth > 0 && areaHeight > 0 && text.cellWidthPixels > 0 && text.cellHeightPixels > 0;
  text.columns = usable ? static_cast<uint32_t>(areaWidth / text.cellWidthPixels) : 0;
  text.lines = usable ? static_cast<uint32_t>(areaHeight / text.cellHeightPixels) : 0;
  text.column = 0;
  text.line = 0;
}

int32_t DrawText(TextContext& text, const char* characters) {
  const char* next = characters;
  if (*next == '~') ++next;  // marks a label; the mark itself is never shown
  const int32_t scale = text.doubleSize ? 2 : 1;
  ptrdiff_t pen = CursorOffset(text);
  int32_t count = 0;
  for (; *next != 0 && CursorInArea(text); ++next) {
    if (*next == kCarriageReturn) {
      ++text.line;
      text.column = 0;
      pen = CursorOffset(text);
      continue;
    }
    // The wide symbols reach past their cell: only what lies inside the area is drawn.
    const int32_t fontPixelsLeft = (text.areaWidthPixels - text.column * text.cellWidthPixels) / scale;
    // Without the cast, code 128 would be negative where char is signed, and be refused. In column
    // 39 of a 320 pixel area 8 font pixels remain, so a wide symbol is cut there.
    DrawGlyph(text, static_cast<unsigned char>(*next), text.origin + pen, fontPixelsLeft);
    ++text.column;
    ++count;
    pen += ptrdiff_t{text.cellWidthPixels} * text.xStep;
  }
  return count;
}

void DrawGlyph(const TextContext& text, int32_t code, uint16_t* pen, int32_t fontPixelsAcross) {
  const int32_t glyph = code - text.firstCode;
  if (glyph < 0 || glyph >= text.glyphCount || text.strip == nullptr || fontPixelsAcross <= 0) return;
  // Ink is stored as 0 bits; only the leftmost fontPixelsAcross columns may be drawn.
  const uint32_t columnsKept = fontPixelsAcross >= 32 ? ~0u : ~(~0u >> fontPixelsAcross);
  const auto colour = static_cast<uint16_t>(text.colour);
  const int32_t scale = text.doubleSize ? 2 : 1;
  const ptrdiff_t along = ptrdiff_t{text.xStep} * scale;
  const ptrdiff_t down = ptrdiff_t{text.yStep} * scale;
  const ptrdiff_t diagonal = ptrdiff_t{text.xStep} + text.yStep;
  // Rows are stored bottom first: the glyph's top row is the highest stored row of its band.
  const int32_t topStoredRow = text.stripHeight - 1 - glyph * text.glyphHeight;

  // Code 65 in a strip of 1552 rows starts at stored row 1551 - 33 * 16 = 1023 and runs down to
  // 1008. Nothing is clipped down the lines: the caller must leave room for the glyph's full
  // height, as DrawText does through CursorInArea.
  for (int32_t row = 0; row < text.glyphHeight; ++row) {
    uint32_t ink = ~StripRow(text.strip + size_t(topStoredRow - row) * kStripRowBytes) & columnsKept;
    const ptrdiff_t rowStart = row * down;
    while (ink != 0) {
      // The lowest set bit is the rightmost ink pixel left, and bit 31 is column 0. Background
      // pixels are not written, so the picture shows through.
      const int column = 31 - std::countr_zero(ink);
      uint16_t* pixel = pen + rowStart + column * along;
      pixel[0] = colour;
      if (scale == 2) {
        pixel[text.xStep] = colour;
        pixel[text.yStep] = colour;
        pixel[diagonal] = colour;
      }
      ink &= ink - 1;
    }
  }
}

}  // namespace vizora

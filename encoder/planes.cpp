/*
 * Turns an input picture of any of the ten kinds into padded planes lying back to back in one
 * buffer. ConvertToPlanes lays out the planes, sends the input to a copy, RGB or packed-pixel
 * routine that fills only the real samples, and then pads each plane. The input rows are tightly
 * packed while the output rows are as long as the padded plane, so the two strides differ. The RGB
 * routines work on row pairs and need even sizes, which the caller has to ensure.
 */
#include "encoder/planes.h"

#include <cstring>

namespace ovlenc {

size_t InputBytes(int kind, int width, int height) {
  // Widened before multiplying, so large pictures do not overflow int. For kind 1 at 640 x 480 the
  // result is 307200 + 2 · 320 · 240 = 460800.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t halfWidth = static_cast<size_t>(width / 2);
  switch (kind) {
    case 1: return pixels + 2 * halfWidth * static_cast<size_t>(height / 2);
    case 2: return pixels + 2 * halfWidth * static_cast<size_t>(height);
    case 3: case 5: case 6: case 10: return 3 * pixels;
    case 4: return pixels;
    case 7: case 8: case 9: return 2 * pixels;
    default: return 0;
  }
}

// Unknown kinds also come out as 4:2:0, so the kind must be validated before this is called.
Sampling SamplingOfKind(int kind) {
  switch (kind) {
    case 2: case 9: return Sampling::k422;
    case 3: case 10: return Sampling::k444;
    case 4: return Sampling::kGrey;
    default: return Sampling::k420;
  }
}

// Columns are filled before rows, so the copied last row already carries its right padding and the
// corner is filled as well. Both real sizes must be at least 1, because the last real sample and
// row are read.
void PadPlane(uint8_t* plane, int pitch, int realWidth, int realHeight, int paddedHeight) {
  if (realWidth < pitch) {
    for (int y = 0; y < realHeight; ++y) {
      uint8_t* row = plane + static_cast<size_t>(y) * pitch;
      std::memset(row + realWidth, row[realWidth - 1], static_cast<size_t>(pitch - realWidth));
    }
  }
  const uint8_t* last = plane + static_cast<size_t>(realHeight - 1) * pitch;
  for (int y = realHeight; y < paddedHeight; ++y) {
    std::memcpy(plane + static_cast<size_t>(y) * pitch, last, static_cast<size_t>(pitch));
  }
}

void RgbToYuv420Rows(const uint8_t* r, const uint8_t* g, const uint8_t* b, int step, int rgbPitch,
                     int width, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr) {
  for (int x = 0; x < width; x += 2) {
    int sumR = 0, sumG = 0, sumB = 0;
    for (int dy = 0; dy < 2; ++dy) {
      uint8_t* yRow = dy == 0 ? y0 : y1;
      for (int dx = 0; dx < 2; ++dx) {
        const size_t at = static_cast<size_t>(dy) * rgbPitch + static_cast<size_t>(x + dx) * step;
        const int R = r[at], G = g[at], B = b[at];
        // The weights add up to 65536, so white gives exactly 255 and no clamping is needed.
        yRow[x + dx] = static_cast<uint8_t>((19595 * R + 38470 * G + 7471 * B) >> 16);
        sumR += R;
        sumG += G;
        sumB += B;
      }
    }
    // The shift by 18 divides by 65536 and by the four pixels summed. The weights cancel to zero,
    // so greys give 128. Pure blue has sumB = 1020 and gives 127 + 128 = 255; pure yellow rounds
    // down to -128 and gives 0, so the result stays within a byte.
    cb[x / 2] = static_cast<uint8_t>(((32768 * sumB - 11059 * sumR - 21709 * sumG) >> 18) + 128);
    cr[x / 2] = static_cast<uint8_t>(((32768 * sumR - 27439 * sumG - 5329 * sumB) >> 18) + 128);
  }
}

namespace {

struct Destination {
  uint8_t* plane[3];
  int pitch[3];
};

// The pitch is the padded width, so each plane starts right after the padding of the one before.
// Planes a grey picture lacks stay null.
Destination DestinationOf(const Geometry& g, uint8_t* buffer) {
  Destination d{};
  uint8_t* next = buffer;
  for (int c = 0; c < g.components; ++c) {
    d.plane[c] = next;
    d.pitch[c] = g.PlaneWidth(c);
    next += g.PlaneBytes(c);
  }
  return d;
}

uint8_t* Row(const Destination& d, int c, int y) {
  return d.plane[c] + static_cast<size_t>(y) * d.pitch[c];
}

void CopyPlane(const uint8_t* src, int width, int height, const Destination& d, int c) {
  for (int y = 0; y < height; ++y) {
    std::memcpy(Row(d, c, y), src + static_cast<size_t>(y) * width, static_cast<size_t>(width));
  }
}

// RGB565 rows widened to 8-bit R, G, B planes (shifts only, as the camera sends
// them); separate planes keep this loop simple enough to vectorise.
void WidenRgb565(const uint8_t* src, int width, uint8_t* r, uint8_t* g, uint8_t* b) {
  for (int x = 0; x < width; ++x) {
    const unsigned p = static_cast<unsigned>(src[2 * x]) | (static_cast<unsigned>(src[2 * x + 1]) << 8);
    // The low bits stay zero, so a white pixel, 0xFFFF, becomes 248, 252, 248 rather than 255.
    r[x] = static_cast<uint8_t>((p >> 11) << 3);
    g[x] = static_cast<uint8_t>(((p >> 5) & 63) << 2);
    b[x] = static_cast<uint8_t>((p & 31) << 3);
  }
}

// Each pass takes two picture rows and yields two luminance rows and one row each of Cb and Cr. An
// odd height would make the last pass read beyond the input.
void ConvertRgb(int kind, const uint8_t* input, const Geometry& g, const Destination& d,
                RgbRowsFn rgbRows) {
  const int w = g.width;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(g.height);
  // Kind 7 is widened two rows at a time into this stack buffer (R, G, B, each two
  // rows of kStrip), so it is converted in strips of up to kStrip pixels per row.
  constexpr int kStrip = 512;
  uint8_t widened[3 * 2 * kStrip];
  for (int y = 0; y < g.height; y += 2) {
    uint8_t* y0 = Row(d, 0, y);
    uint8_t* y1 = Row(d, 0, y + 1);
    uint8_t* cb = Row(d, 1, y / 2);
    uint8_t* cr = Row(d, 2, y / 2);
    const size_t rowStart = static_cast<size_t>(y) * w;
    if (kind == 5) {
      rgbRows(input + rowStart, input + pixels + rowStart, input + 2 * pixels + rowStart, 1, w, w, y0,
              y1, cb, cr);
    } else if (kind == 6) {
      const uint8_t* rgb = input + 3 * rowStart;
      rgbRows(rgb, rgb + 1, rgb + 2, 3, 3 * w, w, y0, y1, cb, cr);
    } else {
      // The strip length is even, so no 2x2 group is split and x / 2 is the exact chrominance
      // offset. A row of 640 pixels is done as 512 and then 128, the second strip starting at
      // chrominance sample 256.
      for (int x = 0; x < w; x += kStrip) {
        const int n = w - x < kStrip ? w - x : kStrip;
        for (int dy = 0; dy < 2; ++dy) {
          WidenRgb565(input + 2 * (rowStart + static_cast<size_t>(dy) * w + x), n, widened + dy * kStrip,
                      widened + (2 + dy) * kStrip, widened + (4 + dy) * kStrip);
        }
        rgbRows(widened, widened + 2 * kStrip, widened + 4 * kStrip, 1, kStrip, n, y0 + x, y1 + x,
                        cb + x / 2, cr + x / 2);
      }
    }
  }
}

// Each four bytes hold two luminance samples and one Cb and Cr pair, so luminance sits at even
// offsets and chrominance at 1 and 3.
void ConvertPacked(int kind, const uint8_t* input, const Geometry& g, const Destination& d) {
  const int w = g.width;
  for (int y = 0; y < g.height; ++y) {
    const uint8_t* src = input + static_cast<size_t>(y) * 2 * w;
    uint8_t* yRow = Row(d, 0, y);
    for (int x = 0; x < w; ++x) yRow[x] = src[2 * x];
    // 4:2:0 keeps the chrominance of the upper row of each pair.
    if (kind == 8 && (y & 1) != 0) continue;
    const int chromaRow = kind == 8 ? y / 2 : y;
    uint8_t* cb = Row(d, 1, chromaRow);
    uint8_t* cr = Row(d, 2, chromaRow);
    for (int x = 0; x < w / 2; ++x) {
      cb[x] = src[4 * x + 1];
      cr[x] = src[4 * x + 3];
    }
  }
}

}  // namespace

void ConvertToPlanes(int kind, const uint8_t* input, const Geometry& g, uint8_t* buffer,
                     RgbRowsFn rgbRows) {
  const Destination d = DestinationOf(g, buffer);
  const int w = g.width, h = g.height;
  switch (kind) {
    case 1: case 2: case 3: {
      CopyPlane(input, w, h, d, 0);
      const size_t chroma = static_cast<size_t>(g.realChromaWidth) * g.realChromaHeight;
      const uint8_t* cb = input + static_cast<size_t>(w) * h;
      CopyPlane(cb, g.realChromaWidth, g.realChromaHeight, d, 1);
      CopyPlane(cb + chroma, g.realChromaWidth, g.realChromaHeight, d, 2);
      break;
    }
    case 4: CopyPlane(input, w, h, d, 0); break;
    case 5: case 6: case 7: ConvertRgb(kind, input, g, d, rgbRows); break;
    case 8: case 9: ConvertPacked(kind, input, g, d); break;
    // R, G and B take the places of Y, Cb and Cr at full size, with no arithmetic.
    case 10:
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = input + static_cast<size_t>(y) * 3 * w;
        uint8_t* r = Row(d, 0, y);
        uint8_t* gr = Row(d, 1, y);
        uint8_t* b = Row(d, 2, y);
        for (int x = 0; x < w; ++x) {
          r[x] = src[3 * x];
          gr[x] = src[3 * x + 1];
          b[x] = src[3 * x + 2];
        }
      }
      break;
    default: return;
  }
  // Runs after the real samples are in place, since the padding repeats them.
  for (int c = 0; c < g.components; ++c) {
    PadPlane(d.plane[c], d.pitch[c], g.RealPlaneWidth(c), g.RealPlaneHeight(c), g.PlaneHeight(c));
  }
}

}  // namespace ovlenc

/*
 * Shrinks the picture's planes by box averaging and writes the result as a JFXX segment, in raw
 * RGB or as an embedded JPEG. A geometry function fixes the plane layout first, ScaleThumbnail
 * fills a buffer in that layout, and one of the two writers then emits it. The same Geometry must
 * serve for scaling and for reading the buffer back, since the plane positions follow from it.
 */
#include "encoder/thumbnail.h"

#include <algorithm>

#include "encoder/planes.h"
#include "encoder/jpeg_segments.h"

namespace ovlenc {

Geometry RawThumbnailGeometry(int kind, int width, int height) {
  return MakeGeometry(width, height, SamplingOfKind(kind));
}

Geometry JpegThumbnailGeometry(int kind, int width, int height) {
  const Sampling sampling = kind == 4 ? Sampling::kGrey : kind == 10 ? Sampling::k444 : Sampling::k420;
  return MakeGeometry(width, height, sampling);
}

namespace {

// Each output sample but the last column and row averages the box of
// (floor(sy)+1) x (floor(sx)+1) source samples at (floor(x·sx), floor(y·sy)), with
// the scale factors in 14.18 fixed point; the last column and row repeat their
// neighbours.
void ScalePlane(const uint8_t* src, int srcPitch, int srcWidth, int srcHeight, uint8_t* dst,
                int dstPitch, int dstWidth, int dstHeight) {
  // The 64-bit shift keeps sides of 16384 and more from overflowing 32 bits. Going from 640 to 160
  // samples gives a scale of exactly 4 and a box of 5, so neighbouring boxes share one sample: x =
  // 1 averages samples 4 to 8. The target sides are divisors and must not be zero.
  const uint64_t sx = (static_cast<uint64_t>(srcWidth) << 18) / static_cast<uint64_t>(dstWidth);
  const uint64_t sy = (static_cast<uint64_t>(srcHeight) << 18) / static_cast<uint64_t>(dstHeight);
  const int boxWidth = static_cast<int>(sx >> 18) + 1;
  const int boxHeight = static_cast<int>(sy >> 18) + 1;
  const int computedWidth = dstWidth > 1 ? dstWidth - 1 : dstWidth;
  const int computedHeight = dstHeight > 1 ? dstHeight - 1 : dstHeight;
  for (int y = 0; y < computedHeight; ++y) {
    const int top = std::min(static_cast<int>((static_cast<uint64_t>(y) * sy) >> 18), srcHeight - 1);
    const int bottom = std::min(top + boxHeight, srcHeight);
    uint8_t* out = dst + static_cast<size_t>(y) * dstPitch;
    for (int x = 0; x < computedWidth; ++x) {
      const int left = std::min(static_cast<int>((static_cast<uint64_t>(x) * sx) >> 18), srcWidth - 1);
      // Boxes are cut off at the source edge. As left stays below srcWidth, at least one sample
      // remains, and the division below uses the real sample count, rounding down.
      const int right = std::min(left + boxWidth, srcWidth);
      uint32_t sum = 0;
      for (int yy = top; yy < bottom; ++yy) {
        const uint8_t* row = src + static_cast<size_t>(yy) * srcPitch;
        for (int xx = left; xx < right; ++xx) sum += row[xx];
      }
      out[x] = static_cast<uint8_t>(sum / static_cast<uint32_t>((bottom - top) * (right - left)));
    }
    if (computedWidth < dstWidth) out[dstWidth - 1] = out[dstWidth - 2];
  }
  // Runs after the other rows are complete, so the copied row already has its repeated last
  // column. A plane one row high was computed directly and has no row to copy.
  if (computedHeight < dstHeight) {
    std::copy_n(dst + static_cast<size_t>(dstHeight - 2) * dstPitch, dstWidth,
                dst + static_cast<size_t>(dstHeight - 1) * dstPitch);
  }
}

uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void ScaleThumbnail(const Planes& source, const Geometry& sourceGeometry, const Geometry& thumb,
                    uint8_t* buffer) {
  // An empty thumbnail leaves the buffer untouched and keeps zero sides out of the scale
  // divisions.
  if (thumb.width <= 0 || thumb.height <= 0) return;
  uint8_t* next = buffer;
  for (int c = 0; c < thumb.components; ++c) {
    // Chrominance scales from its own real size, whatever the two layouts.
    ScalePlane(source.data[c], source.pitch[c], sourceGeometry.RealPlaneWidth(c),
               sourceGeometry.RealPlaneHeight(c), next, thumb.PlaneWidth(c), thumb.RealPlaneWidth(c),
               thumb.RealPlaneHeight(c));
    PadPlane(next, thumb.PlaneWidth(c), thumb.RealPlaneWidth(c), thumb.RealPlaneHeight(c),
             thumb.PlaneHeight(c));
    // Advances by the padded plane size, not the real one, to keep the planes back to back.
    next += thumb.PlaneBytes(c);
  }
}

void WriteRgbThumbnail(jpeg::BitWriter& w, const Geometry& thumb, const uint8_t* buffer, bool rgbKind) {
  w.PutWord16(0xFFE0);
  // The 10 bytes are the length field, the six header bytes and the two sides. The caller must
  // keep the total within 16 bits, which allows 21841 pixels, and each side within one byte.
  w.PutWord16(thumb.width * thumb.height * 3 + 10);
  static const uint8_t kHeader[6] = {'J', 'F', 'X', 'X', 0x00, 0x13};  // 0x13: RGB pixels
  w.PutBytes(kHeader, sizeof(kHeader));
  w.PutByte(static_cast<uint8_t>(thumb.width));
  w.PutByte(static_cast<uint8_t>(thumb.height));
  const Planes planes = PlanesInBuffer(thumb, buffer);
  for (int y = 0; y < thumb.height; ++y) {
    const uint8_t* yRow = planes.data[0] + static_cast<size_t>(y) * planes.pitch[0];
    if (thumb.components == 1) {
      for (int x = 0; x < thumb.width; ++x) {
        const uint8_t pixel[3] = {yRow[x], yRow[x], yRow[x]};
        w.PutBytes(pixel, 3);
      }
      continue;
    }
    // Subsampled rows and columns are repeated, not interpolated: with vSamp 2, rows 0 and 1 both
    // read chrominance row 0.
    const int chromaY = y / thumb.vSamp;
    const uint8_t* row1 = planes.data[1] + static_cast<size_t>(chromaY) * planes.pitch[1];
    const uint8_t* row2 = planes.data[2] + static_cast<size_t>(chromaY) * planes.pitch[2];
    for (int x = 0; x < thumb.width; ++x) {
      if (rgbKind) {
        const uint8_t pixel[3] = {yRow[x], row1[x], row2[x]};
        w.PutBytes(pixel, 3);
        continue;
      }
      const int luma = yRow[x];
      const int cb = row1[x / thumb.hSamp] - 128;
      const int cr = row2[x / thumb.hSamp] - 128;
      // The YCbCr factors are scaled by 16384, and adding 8192 rounds to nearest. For luma 200 and
      // cr 127 the red term is 178, and the sum of 378 is clamped to 255.
      const uint8_t pixel[3] = {Clamp(luma + ((cr * 22970 + 8192) >> 14)),
                                Clamp(luma - ((cb * 5638 + cr * 11700 + 8192) >> 14)),
                                Clamp(luma + ((cb * 29032 + 8192) >> 14))};
      w.PutBytes(pixel, 3);
    }
  }
}

bool WriteJpegThumbnail(jpeg::BitWriter& w, const CodingJob& job, bool adobe) {
  // Kept both for filling in the length and for taking the whole segment back.
  uint8_t* const segmentStart = w.pos;
  w.PutWord16(0xFFE0);
  w.PutWord16(0);  // length, known once the thumbnail is coded
  static const uint8_t kHeader[6] = {'J', 'F', 'X', 'X', 0x00, 0x10};  // 0x10: JPEG
  w.PutBytes(kHeader, sizeof(kHeader));
  jpeg::WriteSoi(w);
  if (adobe) jpeg::WriteApp14(w);
  WriteBaselineStream(w, job);
  if (w.full) return false;
  // Counted from the length field, so the two marker bytes are left out.
  const ptrdiff_t length = w.pos - (segmentStart + 2);
  if (length > kMaxSegmentLength) {
    // Rewinding to the marker drops everything written here, and the main stream can continue as
    // if no thumbnail had been tried.
    w.pos = segmentStart;
    return false;
  }
  // High byte first: a length of 5000 is stored as 0x13, 0x88.
  segmentStart[2] = static_cast<uint8_t>(length >> 8);
  segmentStart[3] = static_cast<uint8_t>(length);
  return true;
}

}  // namespace ovlenc

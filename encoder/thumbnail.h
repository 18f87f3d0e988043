// The thumbnail extension segment (JFXX in APP0): a small copy of the picture, as
// raw RGB pixels or as a complete baseline JPEG.
#pragma once

#include <cstdint>

#include "encoder/coding.h"
#include "encoder/geometry.h"
#include "encoder/jpeg_bit_writer.h"

namespace ovlenc {

// Largest segment payload: the length field counts itself and is 16 bits.
constexpr int kMaxSegmentLength = 65535;

// The planes a thumbnail is scaled into: for raw RGB the layout of the input kind at
// the thumbnail size; for JPEG the coded layout (4:2:0 for colour kinds other than
// RGB, which stays 4:4:4, grey as grey), padded to whole MCUs.
Geometry RawThumbnailGeometry(int kind, int width, int height);
Geometry JpegThumbnailGeometry(int kind, int width, int height);

// Box-averages the real area of each source plane into the thumbnail planes and
// pads them. buffer: the thumbnail planes back to back at thumb's padded sizes.
void ScaleThumbnail(const Planes& source, const Geometry& sourceGeometry, const Geometry& thumb,
                    uint8_t* buffer);

// Raw RGB thumbnail from planes of RawThumbnailGeometry; rgbKind: planes hold R, G, B.
void WriteRgbThumbnail(jpeg::BitWriter& w, const Geometry& thumb, const uint8_t* buffer, bool rgbKind);

// JPEG thumbnail; job holds the scaled planes. A thumbnail whose segment would not
// fit in 65535 bytes is left out of the stream altogether. Returns whether it was kept.
bool WriteJpegThumbnail(jpeg::BitWriter& w, const CodingJob& job, bool adobe);

}  // namespace ovlenc

#include "media/builtin_header.h"

#include "encoder/jpeg_segments.h"

namespace vizora {

namespace {

// Version 1.02; no density unit, so 72:72 says only that pixels are square.
constexpr jpeg::JfifFields kBuiltinJfif = {0x0102, 0, 72, 72};

}  // namespace

void WriteBuiltinHeader(const BuiltinJpegEncoder& encoder, jpeg::BitWriter& w) {
  const bool colour = encoder.sampling != kSamplingGrey;
  const int tableCount = colour ? 2 : 1;
  jpeg::WriteSoi(w);
  jpeg::WriteApp0(w, kBuiltinJfif);
  jpeg::WriteDqt(w, 0, encoder.lumaTable.data());
  if (colour) jpeg::WriteDqt(w, 1, encoder.chromaTable.data());
  static constexpr jpeg::DhtTable kDc[2] = {jpeg::kDcLuma, jpeg::kDcChroma};
  static constexpr jpeg::DhtTable kAc[2] = {jpeg::kAcLuma, jpeg::kAcChroma};
  jpeg::WriteDhtSet(w, kDc, kAc, tableCount);
  // A quarter turn swaps the picture's lines and samples per line.
  const bool quarterTurn = encoder.orientation == 1 || encoder.orientation == 3;
  const int lines = quarterTurn ? encoder.width : encoder.height;
  const int samplesPerLine = quarterTurn ? encoder.height : encoder.width;
  const int lumaH = colour ? 2 : 1, lumaV = encoder.sampling == kSampling420 ? 2 : 1;
  jpeg::WriteSof(w, 0xC0, lines, samplesPerLine, colour ? 3 : 1, lumaH, lumaV);
  const int components[3] = {0, 1, 2};
  jpeg::WriteSos(w, components, colour ? 3 : 1, 0, 63);
}

}  // namespace vizora

/*
 * Sets up the encoder's tables and codes one frame into a complete JPEG stream.
 * CreateBuiltinEncoder must run first, then ConfigureBuiltinEncoder for the picture at hand; after
 * that each frame goes through EncodeBuiltinWith, which checks it, writes or skips the header,
 * codes the scan and closes the stream. headerLength links successive frames: it tells where the
 * coded data starts, and zero forces a new header.
 */
#include "media/builtin_encoder.h"

#include "encoder/jpeg_segments.h"
#include "media/builtin_header.h"
#include "media/builtin_huffman.h"
#include "media/builtin_scan.h"
#include "media/builtin_tables.h"

namespace vizora {

void CreateBuiltinEncoder(BuiltinJpegEncoder& encoder) {
  encoder.lumaDc = BuildBuiltinCodeTable(jpeg::kDcLuma);
  encoder.lumaAc = BuildBuiltinCodeTable(jpeg::kAcLuma);
  encoder.chromaDc = BuildBuiltinCodeTable(jpeg::kDcChroma);
  encoder.chromaAc = BuildBuiltinCodeTable(jpeg::kAcChroma);
}

// Called by itself this leaves headerLength alone, so the next frame keeps the header already in
// the output unless writeHeader is passed.
void SetBuiltinQuality(BuiltinJpegEncoder& encoder, int32_t quality) {
  // Quality 25 gives 200 percent, 75 gives 50, and 100 gives 0, which the lower limit below turns
  // into tables of ones. Quality 0 has its own case because the branch for low values divides by
  // it.
  const int32_t scale = quality == 0 ? 5000 : quality > 100 ? 0 : quality < 50 ? 5000 / quality : 200 - 2 * quality;
  auto build = [scale](const uint8_t (&base)[64], std::array<uint8_t, 64>& table,
                       std::array<uint16_t, 64>& multipliers) {
    for (int i = 0; i < 64; ++i) {
      const int32_t value = (scale * base[i] + 50) / 100;
      table[i] = static_cast<uint8_t>(value < 1 ? 1 : value > 255 ? 255 : value);
    }
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        const uint32_t q = table[8 * v + u];
        // The limit above keeps q at 1 or more, so the division is defined, and adding q / 2
        // rounds it to nearest. The indices are swapped to match the order in which the DCT stores
        // coefficients.
        multipliers[8 * u + v] = static_cast<uint16_t>((kDctScaleTable[8 * v + u] + q / 2) / q);
      }
  };
  build(jpeg::kLumaQuant, encoder.lumaTable, encoder.lumaMultipliers);
  build(jpeg::kChromaQuant, encoder.chromaTable, encoder.chromaMultipliers);
}

void ConfigureBuiltinEncoder(BuiltinJpegEncoder& encoder, int32_t width, int32_t height, int32_t scaleX,
                             int32_t scaleY, JpegSampling sampling, uint32_t orientation, int32_t quality) {
  encoder.width = width;
  encoder.height = height;
  encoder.scaleX = scaleX;
  encoder.scaleY = scaleY;
  encoder.sampling = sampling;
  encoder.orientation = orientation;
  SetBuiltinQuality(encoder, quality);
  encoder.headerLength = 0;
}

size_t BuiltinStreamCapacity(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  // At most one block per 32 pixels of the picture padded to whole 16x16 areas
  // (4:2:2: four blocks per 16x8), whichever way it is turned.
  const size_t padded = static_cast<size_t>((width + 15) / 16) * 16 * static_cast<size_t>((height + 15) / 16) * 16;
  // A 640x480 picture needs no padding and counts as 307200 / 32 = 9600 blocks, which is 2400 MCUs
  // of four blocks at 4:2:2.
  return kBuiltinMaxHeaderLength + padded / 32 * kBuiltinWorstBlockBytes + kBuiltinWorstPendingBytes + 2;
}

namespace {

// Whether the configuration and the frame describe something this encoder codes:
// even picture sizes within the marker's 16 bits, a known sampling, format and turn,
// and a frame exactly the configured size times the scale (Uyvy422 alone at scale 2).
bool Codable(const BuiltinJpegEncoder& e, const CaptureFrame& frame) {
  if (e.width <= 0 || e.height <= 0 || e.width > 65535 || e.height > 65535) return false;
  // Both sizes must be even even when chroma is halved in one direction only, since a quarter turn
  // exchanges them.
  if (e.width % 2 != 0 || e.height % 2 != 0) return false;
  if (e.sampling != kSampling420 && e.sampling != kSampling422 && e.sampling != kSamplingGrey) return false;
  if (e.orientation > 3) return false;
  if (frame.data == nullptr || frame.format < kRgb24 || frame.format > kUyvy422) return false;
  if (e.scaleX != e.scaleY || (e.scaleX != 1 && e.scaleX != 2)) return false;
  if (e.scaleX == 2 && frame.format != kUyvy422) return false;
  return frame.width == static_cast<uint32_t>(e.width * e.scaleX) &&
         frame.height == static_cast<uint32_t>(e.height * e.scaleY);
}

}  // namespace

uint32_t EncodeBuiltinWith(const BuiltinKernels& kernels, BuiltinJpegEncoder& encoder, uint8_t* output,
                           size_t capacity, const CaptureFrame& frame, bool writeHeader) {
  if (output == nullptr || !Codable(encoder, frame)) return 0;
  jpeg::BitWriter w(output, capacity);
  const bool headerNow = writeHeader || encoder.headerLength == 0;
  if (headerNow) {
    WriteBuiltinHeader(encoder, w);
    encoder.headerLength = static_cast<int32_t>(w.BytesWritten());
  } else {
    // The header bytes are left as they lie, so the caller has to pass a buffer that still begins
    // with the header of an earlier call; the scan then starts right behind it.
    w.Skip(static_cast<size_t>(encoder.headerLength));
  }
  const BuiltinSource source{frame.data, frame.format,       encoder.width,      encoder.height,
                             encoder.scaleX, encoder.sampling, encoder.orientation};
  CodeBuiltinScan(kernels, encoder, source, w);
  w.PadToByte(jpeg::PadBits::kZeros);
  jpeg::WriteEoi(w);
  // Overflow is looked at once, after all parts have gone through the writer. If the header was
  // skipped in this call, headerLength stays, because the header from before is still whole.
  if (w.full) {
    // A header written now without its picture must be written again next time.
    if (headerNow) encoder.headerLength = 0;
    return 0;
  }
  return static_cast<uint32_t>(w.BytesWritten());
}

uint32_t EncodeBuiltin(BuiltinJpegEncoder& encoder, uint8_t* output, size_t capacity, const CaptureFrame& frame,
                       bool writeHeader) {
  return EncodeBuiltinWith(ActiveBuiltinKernels(), encoder, output, capacity, frame, writeHeader);
}

}  // namespace vizora

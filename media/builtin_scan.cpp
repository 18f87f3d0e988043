/*
 * Codes a picture's MCUs left to right and top to bottom, in two stages that meet in one
 * coefficient array: transform with quantisation, then entropy coding. Whole MCUs of unturned,
 * full-size packed frames go through one combined kernel straight from the frame; the others are
 * first formed as sample blocks and then transformed in pairs.
 */
#include "media/builtin_scan.h"

#include "image/frame.h"

namespace vizora {

namespace {

constexpr int kMaxBlocksPerMcu = 6;

}  // namespace

void CodeBuiltinScan(const BuiltinKernels& kernels, const BuiltinJpegEncoder& encoder, const BuiltinSource& source,
                     jpeg::BitWriter& writer) {
  const BuiltinGeometry g = MakeBuiltinGeometry(source.width, source.height, source.sampling, source.orientation);
  alignas(64) int16_t blocks[kMaxBlocksPerMcu][64];
  alignas(64) int16_t coefficients[2 * kMaxBlocksPerMcu][64];  // up to two MCUs
  // Set to zero once and handed on from MCU to MCU through the whole scan, so the MCUs must be
  // coded strictly in order.
  int16_t predictions[3] = {0, 0, 0};
  const BuiltinMcuTables tables = MakeBuiltinMcuTables(encoder.lumaDc.data(), encoder.lumaAc.data(),
                                                        encoder.chromaDc.data(), encoder.chromaAc.data());

  // Unturned packed frames at full size are read a whole MCU at a time.
  const bool packedFast = source.format == kUyvy422 && source.scale == 1 && source.orientation == 0;
  const size_t pitch = static_cast<size_t>(source.width) * 2;
  const int chromaFirst = g.lumaBlocks;

  for (int32_t my = 0; my < g.mcusDown; ++my) {
    if (writer.full) return;  // the rest cannot fit either
    for (int32_t mx = 0; mx < g.mcusAcross;) {
      const int32_t mcuX = mx * g.mcuWidth, mcuY = my * g.mcuHeight;
      const bool whole = mcuX + g.mcuWidth <= g.outWidth && mcuY + g.mcuHeight <= g.outHeight;
      int mcus = 1;  // formed and transformed together
      if (packedFast && whole) {
        // Two MCUs are taken when both fit: a 40-pixel width with 16-pixel MCUs gives a pair at 0,
        // then a partial one at 32 for the other branch.
        mcus = mcuX + 2 * g.mcuWidth <= g.outWidth ? 2 : 1;
        kernels.formDctUyvyMcus(source.data + static_cast<size_t>(mcuY) * pitch + static_cast<size_t>(mcuX) * 2,
                                pitch, source.sampling, mcus, encoder.lumaMultipliers.data(),
                                encoder.chromaMultipliers.data(), coefficients);
      } else {
        FormMcuReference(source, g, mcuX, mcuY, blocks);
        for (int b = 0; b < g.lumaBlocks; b += 2) {
          // A lone luma block is paired with itself, and both results land in the same place.
          const int second = b + 1 < g.lumaBlocks ? b + 1 : b;
          kernels.dctQuantPair(blocks[b], blocks[second], encoder.lumaMultipliers.data(), coefficients[b],
                               coefficients[second]);
        }
        if (g.blocks > g.lumaBlocks) {
          kernels.dctQuantPair(blocks[chromaFirst], blocks[chromaFirst + 1], encoder.chromaMultipliers.data(),
                               coefficients[chromaFirst], coefficients[chromaFirst + 1]);
        }
      }
      for (int m = 0; m < mcus; ++m) {
        kernels.encodeMcu(coefficients + m * g.blocks, g.blocks, g.lumaBlocks, predictions, tables, writer);
      }
      mx += mcus;
    }
  }
}

}  // namespace vizora

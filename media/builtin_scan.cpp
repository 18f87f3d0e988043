#include "media/builtin_scan.h"

#include <cstring>

#include "image/frame.h"

namespace vizora {

namespace {

constexpr int kMaxBlocksPerMcu = 6;

}  // namespace

int64_t CodeBuiltinScan(const BuiltinKernels& kernels, const BuiltinJpegEncoder& encoder,
                        const BuiltinSource& source, uint8_t* output, size_t room) {
  const BuiltinGeometry g = MakeBuiltinGeometry(source.width, source.height, source.sampling, source.orientation);
  alignas(64) int16_t blocks[kMaxBlocksPerMcu][64];
  alignas(64) int16_t coefficients[2 * kMaxBlocksPerMcu][64];  // up to two MCUs
  int16_t predictions[3] = {0, 0, 0};
  const BuiltinMcuTables tables = MakeBuiltinMcuTables(encoder.lumaDc.data(), encoder.lumaAc.data(),
                                                        encoder.chromaDc.data(), encoder.chromaAc.data());

  // Near the end of the buffer an MCU is coded into this scratch space first and
  // copied only when it fits, so the coder never checks the end byte by byte.
  uint8_t scratch[kMaxBlocksPerMcu * kBuiltinWorstBlockBytes + kBuiltinWorstPendingBytes +
                  kBuiltinBitWriterOverstore];
  const size_t mcuWorst = static_cast<size_t>(g.blocks) * kBuiltinWorstBlockBytes + kBuiltinWorstPendingBytes;
  uint8_t* const end = output + room;
  BuiltinBitWriter writer;
  writer.cursor = output;

  auto guarded = [&](size_t worst, auto&& code) {
    if (static_cast<size_t>(end - writer.cursor) >= worst + kBuiltinBitWriterOverstore) {
      code();
      return true;
    }
    uint8_t* const target = writer.cursor;
    writer.cursor = scratch;
    code();
    const size_t written = static_cast<size_t>(writer.cursor - scratch);
    if (written > static_cast<size_t>(end - target)) return false;
    std::memcpy(target, scratch, written);
    writer.cursor = target + written;
    return true;
  };

  // Unturned packed frames at full size are read a whole MCU at a time.
  const bool packedFast = source.format == kUyvy422 && source.scale == 1 && source.orientation == 0;
  const size_t pitch = static_cast<size_t>(source.width) * 2;
  const int chromaFirst = g.lumaBlocks;

  for (int32_t my = 0; my < g.mcusDown; ++my) {
    for (int32_t mx = 0; mx < g.mcusAcross;) {
      const int32_t mcuX = mx * g.mcuWidth, mcuY = my * g.mcuHeight;
      const bool whole = mcuX + g.mcuWidth <= g.outWidth && mcuY + g.mcuHeight <= g.outHeight;
      int mcus = 1;  // formed and transformed together
      if (packedFast && whole) {
        mcus = mcuX + 2 * g.mcuWidth <= g.outWidth ? 2 : 1;
        kernels.formDctUyvyMcus(source.data + static_cast<size_t>(mcuY) * pitch + static_cast<size_t>(mcuX) * 2,
                                pitch, source.sampling, mcus, encoder.lumaMultipliers.data(),
                                encoder.chromaMultipliers.data(), coefficients);
      } else {
        FormMcuReference(source, g, mcuX, mcuY, blocks);
        for (int b = 0; b < g.lumaBlocks; b += 2) {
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
        const bool fitted = guarded(mcuWorst, [&] {
          kernels.encodeMcu(coefficients + m * g.blocks, g.blocks, g.lumaBlocks, predictions, tables, writer);
        });
        if (!fitted) return -1;
      }
      mx += mcus;
    }
  }
  if (!guarded(kBuiltinWorstPendingBytes, [&] { writer.Finish(); })) return -1;
  return writer.cursor - output;
}

}  // namespace vizora

#include "encoder/coding.h"
#include "encoder/segments.h"

namespace ovlenc {

void WriteQuantTables(jpeg::BitWriter& w, const CodingJob& job) {
  for (int t = 0; t < (job.geometry->components == 3 ? 2 : 1); ++t) jpeg::WriteDqt(w, t, job.quant->value[t]);
}

void WriteBaselineStream(jpeg::BitWriter& w, const CodingJob& job) {
  const Geometry& g = *job.geometry;
  const EntropyTables& tables = *job.tables;
  const int tableCount = g.components == 3 ? 2 : 1;

  WriteQuantTables(w, job);
  jpeg::WriteSof(w, 0xC0, g.height, g.width, g.components, g.hSamp, g.vSamp);
  jpeg::WriteDri(w, g.McusPerRow());
  jpeg::WriteDhtSet(w, tables.dcTable, tables.acTable, tableCount);
  const int all[3] = {0, 1, 2};
  jpeg::WriteSos(w, all, g.components, 0, 63);

  // Each MCU is transformed whole before it is coded: the SIMD transform and the
  // branchy coder then overlap better than block by block.
  alignas(64) int16_t blocks[6][64];
  uint64_t nonZero[6];
  const int mcuRows = g.McuRows();
  const int mcusPerRow = g.McusPerRow();
  for (int my = 0; my < mcuRows; ++my) {
    int lastDc[3] = {0, 0, 0};
    for (int mx = 0; mx < mcusPerRow; ++mx) {
      int count = 0;
      for (int j = 0; j < g.vSamp; ++j) {
        for (int i = 0; i < g.hSamp; ++i, ++count) {
          nonZero[count] = TransformBlock(job, 0, mx * g.hSamp + i, my * g.vSamp + j, blocks[count]);
        }
      }
      const int lumaBlocks = count;
      for (int c = 1; c < g.components; ++c, ++count) nonZero[count] = TransformBlock(job, c, mx, my, blocks[count]);
      for (int b = 0; b < count; ++b) {
        const int c = b < lumaBlocks ? 0 : b - lumaBlocks + 1;
        const int table = c == 0 ? 0 : 1;
        EncodeBlock(w, blocks[b], nonZero[b], &lastDc[c], tables.dc[table], tables.ac[table]);
      }
    }
    w.PadToByte(jpeg::PadBits::kOnes);
    if (my + 1 < mcuRows) jpeg::WriteRst(w, my);
  }
  jpeg::WriteEoi(w);
  WriteZeroFill(w);
}

}  // namespace ovlenc

#include "encoder/coding.h"
#include "encoder/segments.h"

namespace ovlenc {

void WriteQuantTables(BitWriter& w, const CodingJob& job) {
  for (int t = 0; t < (job.geometry->components == 3 ? 2 : 1); ++t) {
    WriteDqt(w, t, job.quant->value[t]);
  }
}

void WriteBaselineStream(BitWriter& w, const CodingJob& job) {
  const Geometry& g = *job.geometry;
  const EntropyTables& tables = *job.tables;
  const int tableCount = g.components == 3 ? 2 : 1;

  WriteQuantTables(w, job);
  WriteSof(w, 0xC0, g);
  WriteDri(w, g.McusPerRow());
  for (int t = 0; t < tableCount; ++t) {
    WriteDht(w, 0, t, tables.dcTable[t]);
    WriteDht(w, 1, t, tables.acTable[t]);
  }
  const int all[3] = {0, 1, 2};
  WriteSos(w, all, g.components, 0, 63);

  alignas(64) int16_t block[64];
  const int mcuRows = g.McuRows();
  const int mcusPerRow = g.McusPerRow();
  for (int my = 0; my < mcuRows; ++my) {
    int lastDc[3] = {0, 0, 0};
    for (int mx = 0; mx < mcusPerRow; ++mx) {
      for (int j = 0; j < g.vSamp; ++j) {
        for (int i = 0; i < g.hSamp; ++i) {
          const uint64_t nonZero = TransformBlock(job, 0, mx * g.hSamp + i, my * g.vSamp + j, block);
          EncodeBlock(w, block, nonZero, &lastDc[0], tables.dc[0], tables.ac[0]);
        }
      }
      for (int c = 1; c < g.components; ++c) {
        const uint64_t nonZero = TransformBlock(job, c, mx, my, block);
        EncodeBlock(w, block, nonZero, &lastDc[c], tables.dc[1], tables.ac[1]);
      }
    }
    w.PadToByte();
    if (my + 1 < mcuRows) WriteRst(w, my);
  }
  WriteEoi(w);
  w.PutZeroFill();
}

}  // namespace ovlenc

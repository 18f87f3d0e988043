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
  // branchy coder then overlap better than block by block. Neighbouring blocks of the
  // same table are transformed as a pair; a lone block is paired with itself.
  struct Site {
    int component, bx, by;
  };
  alignas(64) int16_t blocks[7][64];  // the last: the unused twin of a lone block
  uint64_t nonZero[7];
  const int mcuRows = g.McuRows();
  const int mcusPerRow = g.McusPerRow();
  for (int my = 0; my < mcuRows; ++my) {
    int lastDc[3] = {0, 0, 0};
    for (int mx = 0; mx < mcusPerRow; ++mx) {
      Site sites[6];
      int count = 0;
      for (int j = 0; j < g.vSamp; ++j) {
        for (int i = 0; i < g.hSamp; ++i) sites[count++] = Site{0, mx * g.hSamp + i, my * g.vSamp + j};
      }
      const int lumaBlocks = count;
      for (int c = 1; c < g.components; ++c) sites[count++] = Site{c, mx, my};
      for (int b = 0; b < count;) {
        const bool paired = b + 1 < count && (sites[b].component == 0) == (sites[b + 1].component == 0);
        const int second = paired ? b + 1 : b;
        BlockPair pair;
        for (int i = 0; i < 2; ++i) {
          const Site& site = sites[i == 0 ? b : second];
          pair.src[i] = BlockSamples(job, site.component, site.bx, site.by);
          pair.pitch[i] = job.planes.pitch[site.component];
          pair.threshold[i] = BlockThreshold(job, site.component, pair.src[i]);
        }
        pair.out[0] = blocks[b];
        pair.out[1] = paired ? blocks[b + 1] : blocks[6];
        uint64_t masks[2];
        job.forwardDctPair(pair, job.quant->reciprocal[sites[b].component == 0 ? 0 : 1], masks);
        nonZero[b] = masks[0];
        if (paired) nonZero[b + 1] = masks[1];
        b += paired ? 2 : 1;
      }
      job.encodeMcu(w, McuBlocks{blocks, nonZero, count, lumaBlocks}, lastDc, tables);
    }
    w.PadToByte(jpeg::PadBits::kOnes);
    if (my + 1 < mcuRows) jpeg::WriteRst(w, my);
  }
  jpeg::WriteEoi(w);
  WriteZeroFill(w);
}

}  // namespace ovlenc

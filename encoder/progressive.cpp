/*
 * Writes a progressive JPEG stream. Every block is transformed and quantised once into the
 * coefficient planes, because each later scan picks a different part of the same blocks. One
 * interleaved scan then carries the DC values of all components, and three rounds of
 * single-component scans carry the AC bands. Each scan sets its own restart interval, and
 * prediction and end-of-block runs start afresh at every restart.
 */
#include "encoder/coding.h"
#include "encoder/segments.h"

namespace ovlenc {

namespace {

struct BlockGrid {
  int blocksPerRow;  // of the coefficient plane
  int columns;       // coded in AC scans
  int rows;
};

// AC scans cover the blocks a decoder expects for the component: luminance leaves
// out a whole block column (row) of padding when the MCU padding is 8 or more.
BlockGrid GridOf(const Geometry& g, int component) {
  BlockGrid grid;
  grid.blocksPerRow = g.PlaneWidth(component) / 8;
  grid.columns = grid.blocksPerRow;
  grid.rows = g.PlaneHeight(component) / 8;
  if (component == 0) {
    // One block is enough to drop, as an MCU is at most two blocks wide and high. In 4:2:0 a
    // height of 1080 is padded to 1088, so luminance has 135 coded rows instead of 136. Only the
    // counts shrink; blocksPerRow remains the stride in memory.
    if (g.paddedWidth - g.width >= 8) --grid.columns;
    if (g.paddedHeight - g.height >= 8) --grid.rows;
  }
  return grid;
}

const int16_t* BlockAt(const int16_t* plane, const BlockGrid& grid, int bx, int by) {
  return plane + 64 * (static_cast<size_t>(by) * grid.blocksPerRow + bx);
}

void WriteDcScan(jpeg::BitWriter& w, const CodingJob& job, int16_t* const coefficients[3]) {
  const Geometry& g = *job.geometry;
  jpeg::WriteDri(w, g.McusPerRow());
  const int all[3] = {0, 1, 2};
  jpeg::WriteSos(w, all, g.components, 0, 0);
  BlockGrid grids[3];
  for (int c = 0; c < g.components; ++c) grids[c] = GridOf(g, c);

  const int mcuRows = g.McuRows();
  for (int my = 0; my < mcuRows; ++my) {
    // The restart interval is one MCU row, and a decoder resets its predictions to 0 at each
    // restart marker, so they are reset here too.
    int lastDc[3] = {0, 0, 0};
    for (int mx = 0; mx < g.McusPerRow(); ++mx) {
      for (int j = 0; j < g.vSamp; ++j) {
        for (int i = 0; i < g.hSamp; ++i) {
          const int dc = BlockAt(coefficients[0], grids[0], mx * g.hSamp + i, my * g.vSamp + j)[0];
          EncodeDcDifference(w, dc - lastDc[0], job.tables->dc[0]);
          lastDc[0] = dc;
        }
      }
      for (int c = 1; c < g.components; ++c) {
        const int dc = BlockAt(coefficients[c], grids[c], mx, my)[0];
        EncodeDcDifference(w, dc - lastDc[c], job.tables->dc[1]);
        lastDc[c] = dc;
      }
    }
    w.PadToByte(jpeg::PadBits::kOnes);
    if (my + 1 < mcuRows) jpeg::WriteRst(w, my);
  }
}

// rowsPerInterval 0: no restart markers.
void WriteAcScan(jpeg::BitWriter& w, const CodingJob& job, const int16_t* plane, int component, int ss,
                 int se, int rowsPerInterval) {
  const BlockGrid grid = GridOf(*job.geometry, component);
  // With rowsPerInterval 0 this writes an interval of 0, which switches off the restarts left in
  // force by the scan before.
  jpeg::WriteDri(w, grid.columns * rowsPerInterval);
  jpeg::WriteSos(w, &component, 1, ss, se);
  AcBandCoder coder(w, job.tables->ac[component == 0 ? 0 : 1]);
  int restart = 0;
  for (int by = 0; by < grid.rows; ++by) {
    for (int bx = 0; bx < grid.columns; ++bx) coder.EncodeBlock(BlockAt(plane, grid, bx, by), ss, se);
    if (rowsPerInterval != 0 && (by + 1) % rowsPerInterval == 0 && by + 1 < grid.rows) {
      // An end-of-block run may not reach across a restart marker, so the pending run is written
      // first, then the last byte is filled up.
      coder.FlushEobRun();
      w.PadToByte(jpeg::PadBits::kOnes);
      jpeg::WriteRst(w, restart++);
    }
  }
  coder.FlushEobRun();
  w.PadToByte(jpeg::PadBits::kOnes);
}

}  // namespace

void WriteProgressiveStream(jpeg::BitWriter& w, const CodingJob& job, int16_t* const coefficients[3]) {
  const Geometry& g = *job.geometry;
  const EntropyTables& tables = *job.tables;

  WriteQuantTables(w, job);
  jpeg::WriteSof(w, 0xC2, g.height, g.width, g.components, g.hSamp, g.vSamp);
  jpeg::WriteDhtSet(w, tables.dcTable, tables.acTable, g.components == 3 ? 2 : 1);

  for (int c = 0; c < g.components; ++c) {
    const int blocksPerRow = g.PlaneWidth(c) / 8;
    const int blockRows = g.PlaneHeight(c) / 8;
    for (int by = 0; by < blockRows; ++by) {
      for (int bx = 0; bx < blocksPerRow; ++bx) {
        TransformBlock(job, c, bx, by,
                       coefficients[c] + 64 * (static_cast<size_t>(by) * blocksPerRow + bx));
      }
    }
  }

  WriteDcScan(w, job, coefficients);
  struct Band {
    int ss, se, rowsPerInterval;
  };
  // The bands cover coefficients 1 to 63 without gap or overlap, so each is sent exactly once.
  // They come after the DC scan, which the standard requires to precede a component's AC scans.
  static constexpr Band kBands[3] = {{1, 5, 4}, {6, 15, 8}, {16, 63, 0}};
  for (const Band& band : kBands) {
    for (int c = 0; c < g.components; ++c) {
      WriteAcScan(w, job, coefficients[c], c, band.ss, band.se, band.rowsPerInterval);
    }
  }
  jpeg::WriteEoi(w);
  WriteZeroFill(w);
}

}  // namespace ovlenc

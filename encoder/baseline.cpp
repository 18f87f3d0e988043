#include "encoder/coding.h"
#include "encoder/segments.h"

namespace ovlenc {

void WriteQuantTables(jpeg::BitWriter& w, const CodingJob& job) {
  for (int t = 0; t < (job.geometry->components == 3 ? 2 : 1); ++t) jpeg::WriteDqt(w, t, job.quant->value[t]);
}

namespace {

// One transform of two blocks of an MCU: where each starts, from the MCU's corner in
// its component's plane, and where its coefficients go.
struct PairPlan {
  int component[2];
  size_t offset[2];
  int out[2];
  int table;
};

// Where the transform of a lone block puts the coefficients of its unused twin.
constexpr int kUnusedBlock = 6;

// The blocks of an MCU in coding order, neighbours of the same table paired; a lone
// block is paired with itself, its twin's coefficients going to kUnusedBlock.
// Returns the number of pairs.
int PlanPairs(const Geometry& g, const Planes& planes, PairPlan plans[6], int* blockCount, int* lumaBlocks) {
  struct Site {
    int component;
    size_t offset;
  };
  Site sites[6];
  int count = 0;
  for (int j = 0; j < g.vSamp; ++j) {
    for (int i = 0; i < g.hSamp; ++i) {
      sites[count++] = Site{0, static_cast<size_t>(8 * j) * static_cast<size_t>(planes.pitch[0]) + 8 * i};
    }
  }
  *lumaBlocks = count;
  for (int c = 1; c < g.components; ++c) sites[count++] = Site{c, 0};
  *blockCount = count;
  int pairs = 0;
  for (int b = 0; b < count;) {
    const bool paired = b + 1 < count && (sites[b].component == 0) == (sites[b + 1].component == 0);
    const int second = paired ? b + 1 : b;
    plans[pairs++] = PairPlan{{sites[b].component, sites[second].component},
                              {sites[b].offset, sites[second].offset},
                              {b, paired ? b + 1 : kUnusedBlock},
                              sites[b].component == 0 ? 0 : 1};
    b += paired ? 2 : 1;
  }
  return pairs;
}

}  // namespace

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
  PairPlan plans[6];
  int blockCount = 0, lumaBlocks = 0;
  const int pairCount = PlanPairs(g, job.planes, plans, &blockCount, &lumaBlocks);
  size_t mcuStep[3], mcuRowStep[3];
  for (int c = 0; c < g.components; ++c) {
    const int blocksAcross = c == 0 ? g.hSamp : 1, blocksDown = c == 0 ? g.vSamp : 1;
    mcuStep[c] = static_cast<size_t>(8 * blocksAcross);
    mcuRowStep[c] = static_cast<size_t>(8 * blocksDown) * static_cast<size_t>(job.planes.pitch[c]);
  }
  // A lone block (grey and 4:4:4 pictures) pairs with its twin in the next MCU, so
  // two MCUs are transformed at a time there. The transforms of a step of one or two
  // MCUs, with the sources as offsets from the corner of its first MCU, are listed
  // once per picture.
  struct Transform {
    int component[2];
    int pitch[2];
    size_t offset[2];
    int16_t* out[2];
    uint64_t* nonZero[2];
    int table;
  };
  alignas(64) int16_t blocks[2][kUnusedBlock + 1][64];
  uint64_t nonZero[2][kUnusedBlock + 1];
  bool hasLoneBlock = false;
  for (int p = 0; p < pairCount; ++p) hasLoneBlock = hasLoneBlock || plans[p].out[1] == kUnusedBlock;
  Transform steps[2][12];  // for steps of one and of two MCUs
  int stepTransforms[2] = {0, 0};
  for (int mcus = 1; mcus <= 2; ++mcus) {
    Transform* list = steps[mcus - 1];
    int& count = stepTransforms[mcus - 1];
    for (int m = 0; m < mcus; ++m) {
      for (int p = 0; p < pairCount; ++p) {
        const PairPlan& plan = plans[p];
        const bool twins = plan.out[1] == kUnusedBlock && mcus == 2;  // the lone block of both MCUs
        if (twins && m == 1) continue;
        Transform& t = list[count++];
        for (int i = 0; i < 2; ++i) {
          const int c = plan.component[i];
          const int mcu = twins ? i : m;
          const int block = twins ? plan.out[0] : plan.out[i];
          t.component[i] = c;
          t.pitch[i] = job.planes.pitch[c];
          t.offset[i] = plan.offset[i] + static_cast<size_t>(mcu) * mcuStep[c];
          t.out[i] = blocks[mcu][block];
          t.nonZero[i] = &nonZero[mcu][block];
        }
        t.table = plan.table;
      }
    }
  }
  const McuBlocks mcus[2] = {{blocks[0], nonZero[0], blockCount, lumaBlocks},
                             {blocks[1], nonZero[1], blockCount, lumaBlocks}};
  const int mcuRows = g.McuRows();
  const int mcusPerRow = g.McusPerRow();
  for (int my = 0; my < mcuRows; ++my) {
    int lastDc[3] = {0, 0, 0};
    for (int mx = 0; mx < mcusPerRow;) {
      const int count = hasLoneBlock && mx + 1 < mcusPerRow ? 2 : 1;
      const uint8_t* corner[3];
      for (int c = 0; c < g.components; ++c) {
        corner[c] = job.planes.data[c] + static_cast<size_t>(my) * mcuRowStep[c] + static_cast<size_t>(mx) * mcuStep[c];
      }
      const Transform* const list = steps[count - 1];
      for (int k = 0; k < stepTransforms[count - 1]; ++k) {
        const Transform& t = list[k];
        BlockPair pair;
        for (int i = 0; i < 2; ++i) {
          pair.src[i] = corner[t.component[i]] + t.offset[i];
          pair.pitch[i] = t.pitch[i];
          pair.threshold[i] = job.adaptive ? BlockThreshold(job, t.component[i], pair.src[i]) : nullptr;
          pair.out[i] = t.out[i];
        }
        uint64_t masks[2];
        job.forwardDctPair(pair, job.quant->reciprocal[t.table], masks);
        *t.nonZero[0] = masks[0];
        *t.nonZero[1] = masks[1];
      }
      for (int m = 0; m < count; ++m) job.encodeMcu(w, mcus[m], lastDc, tables);
      mx += count;
    }
    w.PadToByte(jpeg::PadBits::kOnes);
    if (my + 1 < mcuRows) jpeg::WriteRst(w, my);
  }
  jpeg::WriteEoi(w);
  WriteZeroFill(w);
}

}  // namespace ovlenc

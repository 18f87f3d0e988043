// Huffman coding of quantised blocks: the baseline block coder and the first-pass
// AC band coder of progressive scans with its end-of-band run.
#pragma once

#include <cstdint>

#include "encoder/huffman.h"
#include "encoder/jpeg_bit_writer.h"
#include "encoder/jpeg_huffman.h"

namespace ovlenc {

// The tables of one coding mode, as written to the DHT segments and as codes.
struct EntropyTables {
  jpeg::DhtTable dcTable[2];
  jpeg::DhtTable acTable[2];
  HuffmanCodes dc[2];
  HuffmanCodes ac[2];
};

void BuildBaselineTables(EntropyTables* tables);
// progressiveAc: storage for the two AC tables, kept alive as long as tables.
void BuildProgressiveTables(EntropyTables* tables, OwnedDhtTable progressiveAc[2]);

inline void EncodeDcDifference(jpeg::BitWriter& w, int difference, const HuffmanCodes& dc) {
  const int size = jpeg::MagnitudeCategory(difference);
  w.PutBits((static_cast<uint32_t>(dc.code[size]) << size) | jpeg::MagnitudeBits(difference, size),
            dc.length[size] + size);
}

// One baseline block (coefficients in natural order, nonZeroZigZag: bit k set when
// the coefficient at zig-zag position k is not 0); lastDc is the component's DC
// prediction and is updated.
void EncodeBlock(jpeg::BitWriter& w, const int16_t* coefficients, uint64_t nonZeroZigZag, int* lastDc,
                 const HuffmanCodes& dc, const HuffmanCodes& ac);

// The blocks of one MCU in coding order, the first `lumaBlocks` of component 0, then
// one of each further component; nonZero as for EncodeBlock. lastDc: the prediction
// of each component.
struct McuBlocks {
  const int16_t (*coefficients)[64];
  const uint64_t* nonZero;
  int count;
  int lumaBlocks;
};
using EncodeMcuFn = void (*)(jpeg::BitWriter& w, const McuBlocks& mcu, int* lastDc, const EntropyTables& tables);

// Block by block through EncodeBlock.
void EncodeMcuReference(jpeg::BitWriter& w, const McuBlocks& mcu, int* lastDc, const EntropyTables& tables);

// The same bytes with the writer in registers for the whole MCU and without a branch
// that depends on the code lengths: the pending bits are written after every second
// code, unstuffed, and the zero bytes after FF bytes put in once the MCU is done.
// Where the output may be too short for the MCU, the reference form runs.
void EncodeMcuFast(jpeg::BitWriter& w, const McuBlocks& mcu, int* lastDc, const EntropyTables& tables);

// First-pass AC band of one component (successive approximation off).
class AcBandCoder {
 public:
  // Longest run the EOB14 symbol and its 14 extra bits can carry.
  static constexpr int kMaxEobRun = 32767;

  AcBandCoder(jpeg::BitWriter& w, const HuffmanCodes& ac) : w_(w), ac_(ac) {}

  void EncodeBlock(const int16_t* coefficients, int ss, int se);
  // Writes a pending end-of-band run; before every restart marker and at scan end.
  void FlushEobRun();
  int eobRun() const { return eobRun_; }

 private:
  jpeg::BitWriter& w_;
  const HuffmanCodes& ac_;
  int eobRun_ = 0;
};

}  // namespace ovlenc

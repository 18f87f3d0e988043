// Huffman coding of quantised blocks: the baseline block coder and the first-pass
// AC band coder of progressive scans with its end-of-band run.
#pragma once

#include <cstdint>

#include "encoder/bit_writer.h"
#include "encoder/huffman.h"

namespace ovlenc {

// The tables of one coding mode, as written to the DHT segments and as codes.
struct EntropyTables {
  DhtTable dcTable[2];
  DhtTable acTable[2];
  HuffmanCodes dc[2];
  HuffmanCodes ac[2];
};

void BuildBaselineTables(EntropyTables* tables);
// progressiveAc: storage for the two AC tables, kept alive as long as tables.
void BuildProgressiveTables(EntropyTables* tables, OwnedDhtTable progressiveAc[2]);

// Size category of a coefficient: the number of bits of its magnitude.
inline int Category(int value) {
  const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// The extra bits after a symbol: the value, or value − 1 when negative, in size bits.
inline uint32_t ExtraBits(int value, int size) {
  return static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1u);
}

inline void EncodeDcDifference(BitWriter& w, int difference, const HuffmanCodes& dc) {
  const int size = Category(difference);
  w.PutBits((static_cast<uint32_t>(dc.code[size]) << size) | ExtraBits(difference, size),
            dc.length[size] + size);
}

// One baseline block (coefficients in natural order, nonZero: bit i set when
// coefficient i is not 0); lastDc is the component's DC prediction and is updated.
void EncodeBlock(BitWriter& w, const int16_t* coefficients, uint64_t nonZero, int* lastDc,
                 const HuffmanCodes& dc, const HuffmanCodes& ac);

// First-pass AC band of one component (successive approximation off).
class AcBandCoder {
 public:
  // Longest run the EOB14 symbol and its 14 extra bits can carry.
  static constexpr int kMaxEobRun = 32767;

  AcBandCoder(BitWriter& w, const HuffmanCodes& ac) : w_(w), ac_(ac) {}

  void EncodeBlock(const int16_t* coefficients, int ss, int se);
  // Writes a pending end-of-band run; before every restart marker and at scan end.
  void FlushEobRun();
  int eobRun() const { return eobRun_; }

 private:
  BitWriter& w_;
  const HuffmanCodes& ac_;
  int eobRun_ = 0;
};

}  // namespace ovlenc

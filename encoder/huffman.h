// Huffman code tables: the canonical codes of a DHT table, looked up by symbol.
#pragma once

#include <cstdint>

#include "encoder/jpeg_standard_tables.h"

namespace ovlenc {

// Code and length for each of the 256 symbols; length 0 marks a symbol the table
// does not hold.
struct HuffmanCodes {
  uint16_t code[256];
  uint8_t length[256];
  // Small AC values come out in one piece: for run r and value v in -31..31, the
  // symbol's code followed by v's extra bits, shifted left by 8, with the total
  // length in the low byte (at most 16 + 5). Zero where the symbol is missing.
  uint32_t smallAc[16][64];
};

constexpr int kSmallAcLimit = 31;

// A DHT table whose symbols live inside the record (tables built at run time).
struct OwnedDhtTable {
  uint8_t bits[16];
  uint8_t values[256];
  int count;

  jpeg::DhtTable View() const { return jpeg::DhtTable{bits, values, count}; }
};

// The canonical codes of the table (jpeg::ForEachCode).
void BuildHuffmanCodes(const jpeg::DhtTable& table, HuffmanCodes* codes);

// The AC table of progressive scans: the symbols of the typical AC table without
// size 10 (quantisation steps of at least 2 keep every coefficient below 512), plus
// the end-of-band runs EOB1..EOB14 at length 16, except EOB1 of the chrominance table,
// which takes the free length-12 code left by the removed symbol 0x0A.
void BuildProgressiveAcTable(const jpeg::DhtTable& typicalAc, bool chroma, OwnedDhtTable* table);

}  // namespace ovlenc

#pragma once
// Huffman coding of quantised blocks: the code tables built from the typical tables'
// counts and symbols, and the plain block coder. The coders write through the shared
// stream writer, each on a copy of it in a local for a whole block or MCU, so that its
// fields stay in registers (stores through its position could otherwise alias them),
// and each leaves fewer than 8 bits pending: the SIMD coders rely on that room.

#include <array>
#include <cstddef>
#include <cstdint>

#include "encoder/jpeg_bit_writer.h"
#include "encoder/jpeg_standard_tables.h"
#include "media/builtin_tables.h"

namespace vizora {

// Most bytes one block can add: DC code and bits (11 + 11), 63 AC codes with their
// bits (16 + 10 each), every byte then stuffed.
inline constexpr size_t kBuiltinWorstBlockBytes = 2 * ((22 + 63 * 26 + 7) / 8);

// Code table: entry[symbol] = code | length << 16; 0 for symbols the table lacks.
using BuiltinCodeTable = std::array<uint32_t, 256>;

BuiltinCodeTable BuildBuiltinCodeTable(const jpeg::DhtTable& table);

// Codes one block of quantised coefficients, in the DCT's transposed order
// (index 8u + v); `prediction` is the component's previous DC value and is updated.
using EncodeBlockFn = void (*)(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                               const uint32_t* acTable, jpeg::BitWriter& writer);

void EncodeBlockReference(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                          const uint32_t* acTable, jpeg::BitWriter& writer);

// An AC table as the SIMD coders read it: for run r and category c, at 16r + c, the
// code followed by c zero bits, shifted left by 5, and in the low 5 bits the length of
// both; 0 for symbols the table lacks. The value's bits, shifted left by 5, complete it.
using BuiltinAcSymbolTable = std::array<uint32_t, 256>;
BuiltinAcSymbolTable BuildBuiltinAcSymbolTable(const uint32_t* acTable);

// The code tables of a picture: luma DC and AC, chroma DC and AC, and the AC tables
// as symbol tables.
struct BuiltinMcuTables {
  const uint32_t* lumaDc;
  const uint32_t* lumaAc;
  const uint32_t* chromaDc;
  const uint32_t* chromaAc;
  BuiltinAcSymbolTable lumaAcSymbols;
  BuiltinAcSymbolTable chromaAcSymbols;
};
BuiltinMcuTables MakeBuiltinMcuTables(const uint32_t* lumaDc, const uint32_t* lumaAc, const uint32_t* chromaDc,
                                      const uint32_t* chromaAc);

// Codes the blocks of one MCU in order: `lumaBlocks` luma blocks, then Cb and Cr when
// `blocks` is larger. `predictions` holds the three components' previous DC values.
// One call per MCU keeps the bit packer in registers from block to block.
using EncodeMcuFn = void (*)(const int16_t (*coefficients)[64], int blocks, int lumaBlocks, int16_t* predictions,
                             const BuiltinMcuTables& tables, jpeg::BitWriter& writer);

void EncodeMcuReference(const int16_t (*coefficients)[64], int blocks, int lumaBlocks, int16_t* predictions,
                        const BuiltinMcuTables& tables, jpeg::BitWriter& writer);

}  // namespace vizora

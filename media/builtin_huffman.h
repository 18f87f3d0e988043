#pragma once
// Huffman coding of quantised blocks: the code tables built from the typical tables'
// counts and symbols, and the plain block coder.

#include <array>
#include <cstdint>

#include "media/builtin_bit_writer.h"
#include "media/builtin_tables.h"

namespace vizora {

// Code table: entry[symbol] = code | length << 16; 0 for symbols the table lacks.
using BuiltinCodeTable = std::array<uint32_t, 256>;

BuiltinCodeTable BuildBuiltinCodeTable(const BuiltinHuffmanSpec& spec);

// Number of significant bits of |value| (the JPEG magnitude category).
inline int MagnitudeCategory(int32_t value) {
  const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// The low `category` bits that follow a category code: the value itself, or the
// value - 1 when negative.
inline uint32_t MagnitudeBits(int32_t value, int category) {
  const int32_t adjusted = value < 0 ? value - 1 : value;
  return static_cast<uint32_t>(adjusted) & ((1u << category) - 1u);
}

// Codes one block of quantised coefficients, in the DCT's transposed order
// (index 8u + v); `prediction` is the component's previous DC value and is updated.
using EncodeBlockFn = void (*)(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                               const uint32_t* acTable, BuiltinBitWriter& writer);

void EncodeBlockReference(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                          const uint32_t* acTable, BuiltinBitWriter& writer);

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
                             const BuiltinMcuTables& tables, BuiltinBitWriter& writer);

void EncodeMcuReference(const int16_t (*coefficients)[64], int blocks, int lumaBlocks, int16_t* predictions,
                        const BuiltinMcuTables& tables, BuiltinBitWriter& writer);

}  // namespace vizora

/*
 * Turns Huffman tables into lookup arrays indexed by symbol and codes quantised blocks with them,
 * one coefficient at a time. The plain code tables come first, as the symbol tables are derived
 * from their AC entries. The MCU coder picks the tables and the DC prediction for each block and
 * hands both to the block coder, which leaves the prediction updated for that component's next
 * block.
 */
#include "media/builtin_huffman.h"

#include "encoder/jpeg_huffman.h"

namespace vizora {

BuiltinCodeTable BuildBuiltinCodeTable(const jpeg::DhtTable& table) {
  BuiltinCodeTable codes{};
  jpeg::ForEachCode(table, [&codes](uint8_t symbol, uint32_t code, int length) {
    codes[symbol] = code | static_cast<uint32_t>(length) << 16;
  });
  return codes;
}

BuiltinAcSymbolTable BuildBuiltinAcSymbolTable(const uint32_t* acTable) {
  BuiltinAcSymbolTable symbols{};
  for (int run = 0; run < 16; ++run) {
    for (int category = 1; category <= 10; ++category) {
      const uint32_t entry = acTable[run * 16 + category];
      // Without this skip an absent symbol would get the bare category as its length and no longer
      // read as 0.
      if (entry == 0) continue;
      const uint32_t code = entry & 0xFFFF, length = entry >> 16;
      // A 4-bit code 1011 with category 3 becomes 1011000 above a length of 7. The length is at
      // most 16 + 10 = 26, which fits the 5 bits.
      symbols[run * 16 + category] = (code << category) << 5 | (length + static_cast<uint32_t>(category));
    }
  }
  return symbols;
}

BuiltinMcuTables MakeBuiltinMcuTables(const uint32_t* lumaDc, const uint32_t* lumaAc, const uint32_t* chromaDc,
                                      const uint32_t* chromaAc) {
  // The four pointers are kept as they are, so the arrays behind them must outlive the result.
  return BuiltinMcuTables{lumaDc,   lumaAc, chromaDc, chromaAc, BuildBuiltinAcSymbolTable(lumaAc),
                          BuildBuiltinAcSymbolTable(chromaAc)};
}

namespace {

void PutSymbol(jpeg::BitWriter& writer, const uint32_t* table, int symbol) {
  const uint32_t entry = table[symbol];
  writer.PutBits(entry & 0xFFFF, static_cast<int>(entry >> 16));
}

}  // namespace

void EncodeBlockReference(const int16_t* coefficients, int16_t& prediction, const uint32_t* dcTable,
                          const uint32_t* acTable, jpeg::BitWriter& out) {
  jpeg::BitWriter writer = out;  // in registers for the block (see builtin_huffman.h)
  const int32_t dc = coefficients[0];
  const int32_t difference = dc - prediction;
  prediction = static_cast<int16_t>(dc);
  const int dcCategory = jpeg::MagnitudeCategory(difference);
  PutSymbol(writer, dcTable, dcCategory);
  if (dcCategory > 0) writer.PutBits(jpeg::MagnitudeBits(difference, dcCategory), dcCategory);

  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int32_t value = coefficients[kBuiltinCodingOrder[k]];
    if (value == 0) {
      ++run;
      continue;
    }
    // Written only once a non-zero value follows, so trailing zeros cost nothing here. A run of 35
    // gives two 0xF0 symbols and leaves 3.
    for (; run >= 16; run -= 16) PutSymbol(writer, acTable, 0xF0);
    const int category = jpeg::MagnitudeCategory(value);
    PutSymbol(writer, acTable, run * 16 + category);
    writer.PutBits(jpeg::MagnitudeBits(value, category), category);
    run = 0;
  }
  // A non-zero last coefficient leaves the run at 0, and the block then ends without this symbol.
  if (run > 0) PutSymbol(writer, acTable, 0x00);
  writer.Flush();
  out.CopyProgressFrom(writer);
}

void EncodeMcuReference(const int16_t (*coefficients)[64], int blocks, int lumaBlocks, int16_t* predictions,
                        const BuiltinMcuTables& tables, jpeg::BitWriter& writer) {
  for (int b = 0; b < blocks; ++b) {
    if (b < lumaBlocks) {
      EncodeBlockReference(coefficients[b], predictions[0], tables.lumaDc, tables.lumaAc, writer);
    } else {
      const int component = 1 + (b - lumaBlocks);
      EncodeBlockReference(coefficients[b], predictions[component], tables.chromaDc, tables.chromaAc, writer);
    }
  }
}

}  // namespace vizora

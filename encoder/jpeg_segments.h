// The marker segments of a JPEG stream, one writer per segment, every field
// big-endian and named beside its write. Both encoders follow one component
// convention: identifiers 1, 2, 3; the first component (luminance, or red) takes the
// sampling factors and tables 0, the others sample 1x1 and take tables 1. What differs
// between their streams, the JFIF fields and which segments come in what order, is the
// caller's choice.
#pragma once

#include <cstdint>

#include "encoder/jpeg_bit_writer.h"
#include "encoder/jpeg_standard_tables.h"

namespace jpeg {

// Quantisation and Huffman table id of a component (index 0..2).
inline int TableOf(int component) { return component == 0 ? 0 : 1; }

inline void WriteSoi(BitWriter& w) { w.PutWord16(0xFFD8); }

inline void WriteEoi(BitWriter& w) { w.PutWord16(0xFFD9); }

// The JFIF fields a stream chooses.
struct JfifFields {
  uint16_t version;      // major byte, minor byte
  uint8_t densityUnits;  // 0: the densities give only the pixel aspect ratio
  uint16_t xDensity;
  uint16_t yDensity;
};

inline void WriteApp0(BitWriter& w, const JfifFields& jfif) {
  w.PutWord16(0xFFE0);  // APP0
  w.PutWord16(16);      // length
  w.PutBytes(reinterpret_cast<const uint8_t*>("JFIF"), 5);  // identifier, its terminating zero included
  w.PutWord16(jfif.version);
  w.PutByte(jfif.densityUnits);
  w.PutWord16(jfif.xDensity);
  w.PutWord16(jfif.yDensity);
  w.PutByte(0);  // thumbnail width: no JFIF thumbnail
  w.PutByte(0);  // thumbnail height
}

// The Adobe segment that marks RGB components, coded without a colour transform.
inline void WriteApp14(BitWriter& w) {
  w.PutWord16(0xFFEE);  // APP14
  w.PutWord16(14);      // length
  w.PutBytes(reinterpret_cast<const uint8_t*>("Adobe"), 5);  // identifier
  w.PutWord16(0x0065);  // version
  w.PutWord16(0);       // flags 0
  w.PutWord16(0);       // flags 1
  w.PutByte(0);         // transform: none, the components are RGB
}

// One 8-bit table, `values` in natural (row-major) order.
template <class Value>
void WriteDqt(BitWriter& w, int tableId, const Value* values) {
  w.PutWord16(0xFFDB);                        // DQT
  w.PutWord16(2 + 1 + 64);                    // length
  w.PutByte(static_cast<uint8_t>(tableId));   // precision 0 (8 bits), table id
  for (int k = 0; k < 64; ++k) w.PutByte(static_cast<uint8_t>(values[kZigZag[k]]));  // zig-zag order
}

// SOF0 (baseline) or SOF2 (progressive) with 8-bit samples; the luminance sampling
// factors go to the first component.
inline void WriteSof(BitWriter& w, uint8_t marker, int lines, int samplesPerLine, int components, int lumaH,
                     int lumaV) {
  w.PutByte(0xFF);
  w.PutByte(marker);
  w.PutWord16(static_cast<uint32_t>(8 + 3 * components));  // length
  w.PutByte(8);                                             // sample precision
  w.PutWord16(static_cast<uint32_t>(lines));
  w.PutWord16(static_cast<uint32_t>(samplesPerLine));
  w.PutByte(static_cast<uint8_t>(components));
  for (int c = 0; c < components; ++c) {
    const int h = c == 0 ? lumaH : 1, v = c == 0 ? lumaV : 1;
    w.PutByte(static_cast<uint8_t>(c + 1));               // component identifier
    w.PutByte(static_cast<uint8_t>((h << 4) | v));        // sampling factors
    w.PutByte(static_cast<uint8_t>(TableOf(c)));          // quantisation table
  }
}

inline void WriteDht(BitWriter& w, int tableClass, int tableId, const DhtTable& table) {
  w.PutWord16(0xFFC4);                                               // DHT
  w.PutWord16(static_cast<uint32_t>(2 + 1 + 16 + table.count));      // length
  w.PutByte(static_cast<uint8_t>((tableClass << 4) | tableId));      // class (0 DC, 1 AC), table id
  w.PutBytes(table.bits, 16);                                        // code counts per length
  w.PutBytes(table.values, static_cast<size_t>(table.count));       // symbols
}

// The Huffman tables of `tableCount` ids: for each id its DC table, then its AC table.
inline void WriteDhtSet(BitWriter& w, const DhtTable* dc, const DhtTable* ac, int tableCount) {
  for (int t = 0; t < tableCount; ++t) {
    WriteDht(w, 0, t, dc[t]);
    WriteDht(w, 1, t, ac[t]);
  }
}

inline void WriteDri(BitWriter& w, int interval) {
  w.PutWord16(0xFFDD);                            // DRI
  w.PutWord16(4);                                 // length
  w.PutWord16(static_cast<uint32_t>(interval));  // MCUs per restart interval
}

// One scan header over the components at `componentIndices` (0..2); spectral
// selection ss..se, no successive approximation.
inline void WriteSos(BitWriter& w, const int* componentIndices, int count, int ss, int se) {
  w.PutWord16(0xFFDA);                                    // SOS
  w.PutWord16(static_cast<uint32_t>(6 + 2 * count));      // length
  w.PutByte(static_cast<uint8_t>(count));
  for (int i = 0; i < count; ++i) {
    const int c = componentIndices[i], table = TableOf(c);
    w.PutByte(static_cast<uint8_t>(c + 1));               // component identifier
    w.PutByte(static_cast<uint8_t>((table << 4) | table));  // DC and AC table
  }
  w.PutByte(static_cast<uint8_t>(ss));  // spectral selection start
  w.PutByte(static_cast<uint8_t>(se));  // spectral selection end
  w.PutByte(0);                         // successive approximation: none
}

inline void WriteRst(BitWriter& w, int index) {
  w.PutByte(0xFF);
  w.PutByte(static_cast<uint8_t>(0xD0 + (index & 7)));  // RST0..RST7 in turn
}

}  // namespace jpeg

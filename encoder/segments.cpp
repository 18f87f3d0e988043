/*
 * Appends JPEG marker segments to a BitWriter, one function for each, and leaves their order in
 * the stream to the caller. Where a segment has a length field, the length counts its own two
 * bytes but not the marker. Component numbers are the zero-based index plus one in both the frame
 * and the scan header, so the two must change together.
 */
#include "encoder/segments.h"

namespace ovlenc {

void WriteSoi(BitWriter& w) {
  w.PutByte(0xFF);
  w.PutByte(0xD8);
}

void WriteEoi(BitWriter& w) {
  w.PutByte(0xFF);
  w.PutByte(0xD9);
}

void WriteJfif(BitWriter& w) {
  static const uint8_t kSegment[18] = {
      0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,  // marker, length, identifier
      0x01, 0x01,                                        // version 1.01
      0x00,                                              // no density units
      0x00, 0x01, 0x00, 0x01,                            // X and Y density 1
      0x00, 0x00};                                       // no JFIF thumbnail
  w.PutBytes(kSegment, sizeof(kSegment));
}

void WriteAdobe(BitWriter& w) {
  static const uint8_t kSegment[16] = {
      0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e',  // marker, length, identifier
      0x00, 0x65,                                       // version
      0x00, 0x00, 0x00, 0x00,                           // flags 0 and 1
      0x00};                                            // transform: none, components are RGB
  w.PutBytes(kSegment, sizeof(kSegment));
}

// Values arrive in natural order and leave in zig-zag order. Each must already fit in 8 bits,
// because the cast keeps only the low byte.
void WriteDqt(BitWriter& w, int tableId, const uint16_t values[64]) {
  w.PutWord16(0xFFDB);
  w.PutWord16(2 + 1 + 64);
  w.PutByte(static_cast<uint8_t>(tableId));  // 8-bit precision
  for (int k = 0; k < 64; ++k) w.PutByte(static_cast<uint8_t>(values[kZigZag[k]]));
}

void WriteSof(BitWriter& w, uint8_t marker, const Geometry& g) {
  w.PutByte(0xFF);
  w.PutByte(marker);
  w.PutWord16(8 + 3 * g.components);
  w.PutByte(8);  // sample precision
  w.PutWord16(g.height);
  w.PutWord16(g.width);
  w.PutByte(static_cast<uint8_t>(g.components));
  for (int c = 0; c < g.components; ++c) {
    w.PutByte(static_cast<uint8_t>(c + 1));
    const int h = c == 0 ? g.hSamp : 1;
    const int v = c == 0 ? g.vSamp : 1;
    // Horizontal factor in the high four bits, vertical in the low four: luminance sampled 2 by 2
    // gives 0x22, the other components 0x11.
    w.PutByte(static_cast<uint8_t>((h << 4) | v));
    w.PutByte(static_cast<uint8_t>(QuantTableOf(c)));
  }
}

void WriteDri(BitWriter& w, int interval) {
  w.PutWord16(0xFFDD);
  w.PutWord16(4);
  w.PutWord16(interval);
}

void WriteDht(BitWriter& w, int tableClass, int tableId, const DhtTable& table) {
  w.PutWord16(0xFFC4);
  // The count must equal the sum of the 16 code counts, since a decoder works out the number of
  // symbols from them. Twelve symbols give a length of 31.
  w.PutWord16(2 + 1 + 16 + table.count);
  w.PutByte(static_cast<uint8_t>((tableClass << 4) | tableId));
  w.PutBytes(table.bits, 16);
  w.PutBytes(table.values, static_cast<size_t>(table.count));
}

void WriteSos(BitWriter& w, const int* componentIndices, int count, int ss, int se) {
  w.PutWord16(0xFFDA);
  w.PutWord16(6 + 2 * count);
  w.PutByte(static_cast<uint8_t>(count));
  for (int i = 0; i < count; ++i) {
    const int c = componentIndices[i];
    const int table = QuantTableOf(c);
    w.PutByte(static_cast<uint8_t>(c + 1));
    // The quantisation table number serves as both the DC and the AC Huffman table number, so
    // table 1 gives 0x11. The DHT segments must use the same numbering.
    w.PutByte(static_cast<uint8_t>((table << 4) | table));
  }
  w.PutByte(static_cast<uint8_t>(ss));
  w.PutByte(static_cast<uint8_t>(se));
  w.PutByte(0);  // successive approximation: none
}

void WriteRst(BitWriter& w, int index) {
  w.PutByte(0xFF);
  // Restart markers cycle through eight codes: index 9 gives 0xD1.
  w.PutByte(static_cast<uint8_t>(0xD0 + (index & 7)));
}

}  // namespace ovlenc

// Marker segments of the stream, written byte for byte (big-endian fields).
#pragma once

#include <cstdint>

#include "encoder/bit_writer.h"
#include "encoder/geometry.h"
#include "encoder/tables.h"

namespace ovlenc {

void WriteSoi(BitWriter& w);
void WriteEoi(BitWriter& w);
void WriteJfif(BitWriter& w);
void WriteAdobe(BitWriter& w);  // RGB components, no colour transform
void WriteDqt(BitWriter& w, int tableId, const uint16_t values[64]);  // values in natural order
void WriteSof(BitWriter& w, uint8_t marker, const Geometry& g);  // SOF0 or SOF2
void WriteDri(BitWriter& w, int interval);
void WriteDht(BitWriter& w, int tableClass, int tableId, const DhtTable& table);
// One scan header; component indices 0..2, tables by component (0 for the first).
void WriteSos(BitWriter& w, const int* componentIndices, int count, int ss, int se);
void WriteRst(BitWriter& w, int index);

inline int QuantTableOf(int component) { return component == 0 ? 0 : 1; }

}  // namespace ovlenc

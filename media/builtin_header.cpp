#include "media/builtin_header.h"

#include "media/builtin_tables.h"

namespace vizora {

namespace {

class HeaderWriter {
 public:
  explicit HeaderWriter(uint8_t* output) : start_(output), cursor_(output) {}
  void Byte(uint32_t value) { *cursor_++ = static_cast<uint8_t>(value); }
  void Word(uint32_t value) {
    Byte(value >> 8);
    Byte(value);
  }
  void QuantTable(uint32_t id, const std::array<uint8_t, 64>& table) {
    Word(0xFFDB);
    Word(67);
    Byte(id);
    for (int k = 0; k < 64; ++k) Byte(table[kBuiltinZigZag[k]]);
  }
  void HuffmanTable(uint32_t classAndId, const BuiltinHuffmanSpec& spec) {
    Word(0xFFC4);
    Word(19 + spec.count);
    Byte(classAndId);
    for (int i = 0; i < 16; ++i) Byte(spec.bits[i]);
    for (int i = 0; i < spec.count; ++i) Byte(spec.values[i]);
  }
  size_t Length() const { return static_cast<size_t>(cursor_ - start_); }

 private:
  uint8_t* start_;
  uint8_t* cursor_;
};

}  // namespace

size_t BuiltinHeaderLength(uint32_t sampling) {
  // SOI, APP0, DQT, DHT DC and AC, SOF0 and SOS for one component; the chroma tables
  // and the two more components for colour.
  return sampling == 4 ? 2 + 18 + 69 + 33 + 183 + 13 + 10 : kBuiltinMaxHeaderLength;
}

size_t WriteBuiltinHeader(const BuiltinJpegEncoder& encoder, uint8_t* output) {
  HeaderWriter w(output);
  const bool colour = encoder.sampling != 4;
  w.Word(0xFFD8);
  w.Word(0xFFE0);
  w.Word(16);
  for (char c : {'J', 'F', 'I', 'F', '\0'}) w.Byte(static_cast<uint8_t>(c));
  w.Word(0x0102);  // version 1.02
  w.Byte(0);       // no density unit: the values are an aspect ratio
  w.Word(72);
  w.Word(72);
  w.Byte(0);  // no thumbnail
  w.Byte(0);

  w.QuantTable(0, encoder.lumaTable);
  if (colour) w.QuantTable(1, encoder.chromaTable);
  w.HuffmanTable(0x00, kBuiltinLumaDcSpec);
  w.HuffmanTable(0x10, kBuiltinLumaAcSpec);
  if (colour) {
    w.HuffmanTable(0x01, kBuiltinChromaDcSpec);
    w.HuffmanTable(0x11, kBuiltinChromaAcSpec);
  }

  const bool quarterTurn = encoder.orientation == 1 || encoder.orientation == 3;
  w.Word(0xFFC0);
  w.Word(colour ? 17 : 11);
  w.Byte(8);
  w.Word(static_cast<uint32_t>(quarterTurn ? encoder.width : encoder.height));  // lines
  w.Word(static_cast<uint32_t>(quarterTurn ? encoder.height : encoder.width));  // samples per line
  w.Byte(colour ? 3 : 1);
  w.Byte(1);
  w.Byte(encoder.sampling == 1 ? 0x22 : encoder.sampling == 2 ? 0x21 : 0x11);
  w.Byte(0);
  if (colour) {
    for (uint32_t id : {2u, 3u}) {
      w.Byte(id);
      w.Byte(0x11);
      w.Byte(1);
    }
  }

  w.Word(0xFFDA);
  w.Word(colour ? 12 : 8);
  w.Byte(colour ? 3 : 1);
  w.Byte(1);
  w.Byte(0x00);
  if (colour) {
    w.Byte(2);
    w.Byte(0x11);
    w.Byte(3);
    w.Byte(0x11);
  }
  w.Byte(0);
  w.Byte(63);
  w.Byte(0);
  return w.Length();
}

}  // namespace vizora

#include "receiver/jpeg_structure.h"

namespace vizora::receiver {

namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;

// SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

uint16_t LoadBigEndian16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

JpegCheck Invalid(std::string error) {
  JpegCheck check;
  check.error = std::move(error);
  return check;
}

}  // namespace

JpegCheck CheckJpegStructure(std::span<const uint8_t> jpeg) {
  const size_t size = jpeg.size();
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != kSoi) return Invalid("no start-of-image marker");
  size_t end = size;
  while (end > size - kMaxZeroFill && jpeg[end - 1] == 0) --end;
  if (jpeg[end - 2] != 0xFF || jpeg[end - 1] != kEoi) return Invalid("no end-of-image marker");
  // The segments come before the end-of-image marker: one that reaches into it, or
  // into the zero fill behind it, would be cut short when the fill is taken off.
  const size_t eoi = end - 2;
  size_t at = 2;
  for (;;) {
    if (at + 4 > eoi) return Invalid("no frame header");
    if (jpeg[at] != 0xFF) return Invalid("a marker segment is expected at byte " + std::to_string(at));
    const uint8_t marker = jpeg[at + 1];
    if (marker == kSos || marker == kEoi) return Invalid("no frame header before the scan");
    const uint16_t length = LoadBigEndian16(&jpeg[at + 2]);
    if (length < 2 || at + 2 + length > eoi) return Invalid("a marker segment runs past the end");
    if (IsFrameHeader(marker)) {
      if (length < 8) return Invalid("the frame header is too short");
      JpegCheck check;
      check.height = LoadBigEndian16(&jpeg[at + 5]);
      check.width = LoadBigEndian16(&jpeg[at + 7]);
      if (check.width == 0 || check.height == 0) return Invalid("the frame header gives no picture size");
      check.end = end;
      check.valid = true;
      return check;
    }
    at += 2 + length;
  }
}

}  // namespace vizora::receiver

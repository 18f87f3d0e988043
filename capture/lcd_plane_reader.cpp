/*
 * Finds which of the display controller's three planes is in use, maps its pixels from physical
 * memory and converts them into a caller's frame buffer. RefreshPlanes looks at overlay 2 first,
 * then overlay 1, then the base plane, and leaves at most one record present, following its frame
 * descriptor to the pixel memory. PlaneToFrame then works from that record alone and writes RGB
 * 16-bit or Uyvy422 rows, so it needs a refresh before it and the mappings kept until it returns.
 * Memory that turns out shorter than the picture gives zeroed output, not a failure.
 */
#include "capture/lcd_plane_reader.h"

#include <algorithm>
#include <cstring>

namespace vizora {

namespace {

// Registers and descriptors are device memory: every read must reach it.
uint32_t ReadWord(const uint8_t* address) { return *reinterpret_cast<const volatile uint32_t*>(address); }

// The field must be narrower than 32 bits, or the shift that builds the mask is undefined. Bits(v,
// 19, 10) shifts by 10 and masks with 0x3FF.
uint32_t Bits(uint32_t value, int high, int low) { return (value >> low) & ((1u << (high - low + 1)) - 1u); }

}  // namespace

// Without physical memory, or when the register window cannot be mapped, the reader still exists
// but RefreshPlanes returns at once and no plane becomes present.
LcdPlaneReader::LcdPlaneReader(std::unique_ptr<platform::PhysicalMemory> memory) : memory_(std::move(memory)) {
  if (memory_) registers_ = memory_->Map(lcd::kPhysicalBase, lcd::kRegisterWindowBytes);
}

// The mappings go back through memory_, so they are released here, before the members are
// destroyed.
LcdPlaneReader::~LcdPlaneReader() {
  for (PlaneRecord& plane : planes_) ReleasePlane(plane);
  if (registers_ != nullptr) memory_->Release(registers_);
}

// registers_ must not be null; RefreshPlanes tests it before the first read.
uint32_t LcdPlaneReader::Register(uint32_t offset) const { return ReadWord(registers_ + offset); }

// The mapping's own start is handed back, not data, which may lie some bytes further in. Clearing
// the record makes a second release harmless.
void LcdPlaneReader::Release(FrameMemory& memory) {
  if (memory.mapping != nullptr) memory_->Release(memory.mapping);
  memory = FrameMemory{};
}

void LcdPlaneReader::ReleasePlane(PlaneRecord& plane) {
  Release(plane.pixels);
  Release(plane.cb);
  Release(plane.cr);
  plane = PlaneRecord{};
}

// Follows a descriptor address register to the pixels: the descriptor is mapped briefly to read
// the source address and byte length, then the pixels are mapped. An empty result means that some
// step failed or the descriptor held a zero address or length.
FrameMemory LcdPlaneReader::MapFrameMemory(uint32_t descriptorRegister) {
  if (!memory_) return {};
  const uint32_t descriptor = descriptorRegister & ~0xFu;
  const uint32_t descriptorLead = descriptor % lcd::kMappingAlignment;
  const uint8_t* window = memory_->Map(descriptor - descriptorLead, descriptorLead + lcd::kDescriptorBytes);
  if (window == nullptr) return {};
  const uint32_t source = ReadWord(window + descriptorLead + lcd::kDescriptorSource);
  const uint32_t length = ReadWord(window + descriptorLead + lcd::kDescriptorCommand) & lcd::kCommandLengthMask;
  memory_->Release(window);
  if (source == 0 || length == 0) return {};

  // Mappings start on an aligned address, so the start is rounded down and the length grows by the
  // same amount. If the alignment were 0x1000, source 0xA0001230 would be mapped from 0xA0001000,
  // with data 0x230 bytes in.
  const uint32_t lead = source % lcd::kMappingAlignment;
  const uint8_t* mapping = memory_->Map(source - lead, size_t{length} + lead);
  if (mapping == nullptr) return {};
  return FrameMemory{mapping, mapping + lead, length};
}

// A plane's registers are read once, when it becomes present; later calls keep the record and its
// mappings until its enable bit clears or a plane tested earlier takes over. A plane that cannot
// be mapped is dropped, and the next one is tried in the same call.
void LcdPlaneReader::RefreshPlanes() {
  if (registers_ == nullptr) return;
  PlaneRecord& base = planes_[kBasePlane];
  PlaneRecord& overlay1 = planes_[kOverlay1];
  PlaneRecord& overlay2 = planes_[kOverlay2];

  const uint32_t ovl2c1 = Register(lcd::kOvl2c1);
  if (ovl2c1 & (1u << 31)) {
    ReleasePlane(overlay1);
    ReleasePlane(base);
    if (!overlay2.present) {
      const uint32_t ovl2c2 = Register(lcd::kOvl2c2);
      // Sizes are stored less one: a field of 319 means 320 pixels.
      overlay2.width = Bits(ovl2c1, 9, 0) + 1;
      overlay2.height = Bits(ovl2c1, 19, 10) + 1;
      overlay2.bppCode = Bits(ovl2c1, 23, 20);
      overlay2.x = Bits(ovl2c2, 9, 0);
      overlay2.y = Bits(ovl2c2, 19, 10);
      overlay2.format = Bits(ovl2c2, 22, 20);
      overlay2.pixels = MapFrameMemory(Register(lcd::kFdadr2));
      // Only the planar formats keep chroma in separate memory. If one of these mappings fails,
      // overlay 2 still counts as present, and the conversion refuses it later.
      if (overlay2.pixels.data != nullptr && overlay2.format > kPlanePackedYcbcr444) {
        overlay2.cb = MapFrameMemory(Register(lcd::kFdadr3));
        overlay2.cr = MapFrameMemory(Register(lcd::kFdadr4));
      }
      overlay2.present = true;
      if (overlay2.pixels.data == nullptr) ReleasePlane(overlay2);
    }
  } else {
    ReleasePlane(overlay2);
  }
  if (overlay2.present) return;

  const uint32_t ovl1c1 = Register(lcd::kOvl1c1);
  if (ovl1c1 & (1u << 31)) {
    ReleasePlane(base);
    ReleasePlane(overlay2);
    if (!overlay1.present) {
      const uint32_t ovl1c2 = Register(lcd::kOvl1c2);
      overlay1.width = Bits(ovl1c1, 9, 0) + 1;
      overlay1.height = Bits(ovl1c1, 19, 10) + 1;
      overlay1.bppCode = Bits(ovl1c1, 23, 20);
      overlay1.x = Bits(ovl1c2, 9, 0);
      overlay1.y = Bits(ovl1c2, 19, 10);
      overlay1.format = kPlaneRgb;  // overlay 1 has no YCbCr modes
      overlay1.pixels = MapFrameMemory(Register(lcd::kFdadr1));
      overlay1.present = true;
      if (overlay1.pixels.data == nullptr) ReleasePlane(overlay1);
    }
  } else {
    ReleasePlane(overlay1);
  }
  // A base plane still present here was mapped by an earlier call, and no overlay has displaced it
  // since.
  if (overlay1.present || base.present) return;

  ReleasePlane(overlay2);
  const uint32_t lccr3 = Register(lcd::kLccr3);
  base.width = Bits(Register(lcd::kLccr1), 9, 0) + 1;
  base.height = Bits(Register(lcd::kLccr2), 9, 0) + 1;
  base.x = 0;
  base.y = 0;
  // Bit 29 is the fourth, highest bit of the depth code: with bits 26 to 24 at zero it gives code
  // 8.
  base.bppCode = Bits(lccr3, 26, 24) + ((lccr3 & (1u << 29)) ? 8 : 0);
  base.format = Bits(lccr3, 31, 30);
  base.pixels = MapFrameMemory(Register(lcd::kFdadr0));
  base.present = true;
  if (base.pixels.data == nullptr || base.width == 0 || base.height == 0) ReleasePlane(base);
}

namespace {

// 18-bit RGB 6-6-6 to 5-6-5: the lowest red and blue bits go; of 19-bit pixels the
// transparency bit 18 goes too.
uint16_t Rgb666ToRgb565(uint32_t v) { return static_cast<uint16_t>(((v >> 13) << 11) | ((v >> 1) & 0x7FF)); }

// Builds the value from the highest byte down, one byte at a time, so 3-byte pixels need no
// alignment: bytes 34 12 01 (hex) give 0x011234.
uint32_t LoadLittle(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void StoreWord(uint8_t* out, uint32_t word) {
  out[0] = static_cast<uint8_t>(word);
  out[1] = static_cast<uint8_t>(word >> 8);
  out[2] = static_cast<uint8_t>(word >> 16);
  out[3] = static_cast<uint8_t>(word >> 24);
}

// The caller has ruled out a zero width, which would make the division by rowBytes fail. Rows that
// do not fit the capacity are cut off the bottom.
bool RgbPlaneToFrame(const PlaneRecord& plane, int index, size_t capacity, CaptureFrame& frame) {
  // bpp code 4 is 16-bit; 5 and 7 hold 18 or 19 bits in 32-bit words, 6 and 8 in 3 bytes.
  const int sourceBytesPerPixel = plane.bppCode == 4                         ? 2
                                  : plane.bppCode == 5 || plane.bppCode == 7 ? 4
                                  : plane.bppCode == 6 || plane.bppCode == 8 ? 3
                                                                             : 0;
  if (sourceBytesPerPixel == 0) return false;
  const size_t rowBytes = size_t{plane.width} * 2;
  const size_t rows = std::min<size_t>(plane.height, capacity / rowBytes);
  if (rows == 0) return false;
  // Output is written in 4-byte pixel pairs, so an odd pixel is left to the clearing below: 5 x 3
  // pixels are 30 bytes, of which 28 are converted.
  const size_t outBytes = rowBytes * rows / 4 * 4;
  const FrameMemory& source = plane.pixels;
  size_t written;
  if (sourceBytesPerPixel == 2) {
    frame.format = index == kBasePlane ? kRgb565 : kRgb555;
    written = std::min(outBytes, source.length);
    std::memcpy(frame.data, source.data, written);
  } else {
    frame.format = kRgb565;
    const size_t pairBytes = size_t{2} * sourceBytesPerPixel;
    // Limited by both buffers: 20 source bytes of 3-byte pixels hold three whole pairs, giving 12
    // output bytes.
    const size_t words = std::min(outBytes / 4, source.length / pairBytes);
    const uint8_t* in = source.data;
    for (size_t i = 0; i < words; ++i, in += pairBytes) {
      const uint32_t d = LoadLittle(in, sourceBytesPerPixel);
      const uint32_t e = LoadLittle(in + sourceBytesPerPixel, sourceBytesPerPixel);
      // The first pixel goes into the low half, which StoreWord puts first in memory.
      StoreWord(frame.data + i * 4, Rgb666ToRgb565(d) | uint32_t{Rgb666ToRgb565(e)} << 16);
    }
    written = words * 4;
  }
  // Clears what the source could not fill, so nothing from an earlier frame shows through.
  std::memset(frame.data + written, 0, rowBytes * rows - written);
  frame.width = plane.width;
  frame.height = static_cast<uint32_t>(rows);
  return true;
}

// Each output pixel pair is (Cb, Y, Cr, Y). Planar planes give one Y sample per pair,
// used for both pixels; 4:2:0 planes serve each chroma row to two output rows.
bool YcbcrPlaneToFrame(const PlaneRecord& plane, size_t capacity, CaptureFrame& frame) {
  const uint32_t format = plane.format;
  // Relies on the planar format values being consecutive, from 4:4:4 to 4:2:0.
  const bool planar = format >= kPlanePlanar444 && format <= kPlanePlanar420;
  if (format != kPlanePackedYcbcr444 && !planar) return false;
  if (planar && (plane.cb.data == nullptr || plane.cr.data == nullptr)) return false;
  const size_t width = plane.width & ~1u;  // a Uyvy422 frame has an even width
  if (width == 0) return false;
  const size_t pairs = width / 2;
  const size_t rowBytes = width * 2;
  const size_t rows = std::min<size_t>(plane.height, capacity / rowBytes);
  if (rows == 0) return false;
  // Strides follow the plane's full width, not the even width that is output: a plane 5 wide has 3
  // chroma samples per row when they are halved. In 4:4:4 each pixel has its own sample, so every
  // second one is taken.
  const size_t chromaStride = format == kPlanePlanar444 ? plane.width : (size_t{plane.width} + 1) / 2;
  const size_t chromaStep = format == kPlanePlanar444 ? 2 : 1;

  uint8_t* out = frame.data;
  size_t row = 0;
  for (; row < rows; ++row, out += rowBytes) {
    if (format == kPlanePackedYcbcr444) {
      const size_t start = row * plane.width * 4;
      if (start + width * 4 > plane.pixels.length) break;
      const uint8_t* in = plane.pixels.data + start;
      for (size_t k = 0; k < pairs; ++k, in += 8) {
        uint8_t* pair = out + k * 4;
        // Two 4-byte source pixels share one chroma pair, so theirs is averaged, rounding down:
        // 100 and 103 give 101. Both luma values are kept.
        pair[0] = static_cast<uint8_t>((in[1] + in[5]) / 2);
        pair[1] = in[0];
        pair[2] = static_cast<uint8_t>((in[2] + in[6]) / 2);
        pair[3] = in[4];
      }
    } else {
      const size_t lumaStart = row * plane.width;
      // In 4:2:0, rows 4 and 5 both read chroma row 2.
      const size_t chromaStart = (format == kPlanePlanar420 ? row / 2 : row) * chromaStride;
      const size_t chromaEnd = chromaStart + (pairs - 1) * chromaStep + 1;
      // Only even luma positions are read, so a row 8 wide needs 7 bytes. The first row that does
      // not fit ends the loop, with out at the place where clearing starts.
      const bool fits =
          lumaStart + width - 1 <= plane.pixels.length && chromaEnd <= plane.cb.length && chromaEnd <= plane.cr.length;
      if (!fits) break;
      const uint8_t* luma = plane.pixels.data + lumaStart;
      const uint8_t* cb = plane.cb.data + chromaStart;
      const uint8_t* cr = plane.cr.data + chromaStart;
      for (size_t k = 0; k < pairs; ++k) {
        uint8_t* pair = out + k * 4;
        pair[0] = cb[k * chromaStep];
        pair[1] = luma[k * 2];
        pair[2] = cr[k * chromaStep];
        pair[3] = luma[k * 2];
      }
    }
  }
  std::memset(out, 0, (rows - row) * rowBytes);  // rows the plane memory does not hold
  frame.format = kUyvy422;
  frame.width = static_cast<uint32_t>(width);
  frame.height = static_cast<uint32_t>(rows);
  return true;
}

}  // namespace

// frame.data must point to at least capacity bytes. When the result is false, nothing in the frame
// has been changed.
bool PlaneToFrame(const PlaneRecord& plane, int index, size_t capacity, CaptureFrame& frame) {
  if (!plane.present || plane.pixels.data == nullptr || frame.data == nullptr) return false;
  if (plane.width == 0 || plane.height == 0) return false;
  if (plane.format == kPlaneRgb) return RgbPlaneToFrame(plane, index, capacity, frame);
  return YcbcrPlaneToFrame(plane, capacity, frame);
}

// The caller owns the returned reader and must delete it.
LcdPlaneReader* CreateLcdPlaneReader() { return new LcdPlaneReader(platform::OpenPhysicalMemory()); }

}  // namespace vizora

// RGB to YCbCr 4:2:0 with SIMD, compiled once per instruction set: the same integer
// arithmetic as RgbToYuv420Rows, 16 pixels of two rows at a time, the tail left to
// the reference. The 2x2 sums use x86's pairwise 16-bit multiply-add, which is why
// only x86 sets are dispatched to.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must keep naming this
// file.
#define HWY_TARGET_INCLUDE "encoder/colour_highway.cpp"
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "encoder/colour_highway.h"
#include "encoder/planes.h"

HWY_BEFORE_NAMESPACE();
namespace ovlenc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// These targets forward to the reference, so that the function exists in each target's namespace.
void RgbToYuv420RowsSimd(const uint8_t* r, const uint8_t* g, const uint8_t* b, int step, int rgbPitch,
                         int width, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr) {
  RgbToYuv420Rows(r, g, b, step, rgbPitch, width, y0, y1, cb, cr);
}
#else
namespace {

// 128-bit vectors throughout, so that every instruction set runs the same code.
const hn::Full128<uint8_t> d8;
const hn::Full64<uint8_t> d8Half;
const hn::Full128<uint16_t> d16;
const hn::Full64<uint16_t> d16Half;
const hn::Full128<int16_t> dPairs;
const hn::Full128<int32_t> d32;
const hn::Full128<uint32_t> du32;
const hn::Full32<uint8_t> dQuarter;
using V8 = hn::Vec<decltype(d8)>;
using V16 = hn::Vec<decltype(d16)>;
using V32 = hn::Vec<decltype(d32)>;

struct Channels {
  V8 r, g, b;
};

// With step 3 all 48 bytes are read from r alone, so g and b must be r + 1 and r + 2. Any other
// step reads 16 adjacent bytes from each pointer, which suits separate planes with step 1.
Channels Load(const uint8_t* r, const uint8_t* g, const uint8_t* b, int step) {
  Channels c;
  if (step == 3) {
    hn::LoadInterleaved3(d8, r, c.r, c.g, c.b);
  } else {
    c.r = hn::LoadU(d8, r);
    c.g = hn::LoadU(d8, g);
    c.b = hn::LoadU(d8, b);
  }
  return c;
}

V16 Low16(V8 v) { return hn::PromoteTo(d16, hn::LowerHalf(d8Half, v)); }
V16 High16(V8 v) { return hn::PromoteTo(d16, hn::UpperHalf(d8Half, v)); }
V32 Low32(V16 v) { return hn::BitCast(d32, hn::PromoteTo(du32, hn::LowerHalf(d16Half, v))); }
V32 High32(V16 v) { return hn::BitCast(d32, hn::PromoteTo(du32, hn::UpperHalf(d16Half, v))); }

// Stores the low byte of each of the four lanes, so callers must pass values from 0 to 255.
void StoreBytes(V32 v, uint8_t* out) { hn::StoreU(hn::U8FromU32(hn::BitCast(du32, v)), dQuarter, out); }

// Y of 16 pixels.
void Luma(const Channels& c, uint8_t* out) {
  const V16 r[2] = {Low16(c.r), High16(c.r)};
  const V16 g[2] = {Low16(c.g), High16(c.g)};
  const V16 b[2] = {Low16(c.b), High16(c.b)};
  for (int half = 0; half < 2; ++half) {
    for (int quarter = 0; quarter < 2; ++quarter) {
      const V32 R = quarter ? High32(r[half]) : Low32(r[half]);
      const V32 G = quarter ? High32(g[half]) : Low32(g[half]);
      const V32 B = quarter ? High32(b[half]) : Low32(b[half]);
      // The weights add up to 65536, so white stays 255 and no result exceeds a byte. Pure red
      // gives 255 * 19595 = 4996725, shifted down to 76.
      const V32 y = hn::ShiftRight<16>(hn::Add(hn::Add(hn::Mul(R, hn::Set(d32, 19595)), hn::Mul(G, hn::Set(d32, 38470))),
                                               hn::Mul(B, hn::Set(d32, 7471))));
      StoreBytes(y, out + 8 * half + 4 * quarter);
    }
  }
}

// Sums of each 2x2 block of 16 pixels by two rows: 8 sums, as two vectors of 4.
void BlockSums(V8 upper, V8 lower, V32* sums) {
  // The x86 form returns the complete pair sums and leaves this second accumulator alone, so it
  // can be dropped.
  V32 unused = hn::Zero(d32);
  const auto ones = hn::Set(dPairs, 1);
  // Two bytes add up to at most 510, so reading the lanes as signed 16-bit values below is
  // harmless.
  const V16 low = hn::Add(Low16(upper), Low16(lower));
  const V16 high = hn::Add(High16(upper), High16(lower));
  // Multiplying by 1 and adding neighbours turns columns 0 and 1 of both rows into the first sum,
  // columns 2 and 3 into the second. Columns 8 to 15 follow in sums[1], so the order of the pixels
  // is kept.
  sums[0] = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(dPairs, low), ones, hn::Zero(d32), unused);
  sums[1] = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(dPairs, high), ones, hn::Zero(d32), unused);
}

}  // namespace

void RgbToYuv420RowsSimd(const uint8_t* r, const uint8_t* g, const uint8_t* b, int step, int rgbPitch,
                         int width, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr) {
  int x = 0;
  // Runs only while 16 whole pixels remain, so no load or store passes the row's width.
  for (; x + 16 <= width; x += 16) {
    const size_t at = static_cast<size_t>(x) * step;
    const Channels upper = Load(r + at, g + at, b + at, step);
    const Channels lower = Load(r + rgbPitch + at, g + rgbPitch + at, b + rgbPitch + at, step);
    Luma(upper, y0 + x);
    Luma(lower, y1 + x);
    V32 sumR[2], sumG[2], sumB[2];
    BlockSums(upper.r, lower.r, sumR);
    BlockSums(upper.g, lower.g, sumG);
    BlockSums(upper.b, lower.b, sumB);
    for (int i = 0; i < 2; ++i) {
      // The sums cover four pixels, so the later shift by 18 is 16 bits of fraction plus a
      // division by 4. The two subtracted weights add up to 32768, the same as the shift by 15, so
      // grey cancels to 0 and is stored as 128.
      const V32 blue = hn::Sub(hn::Sub(hn::ShiftLeft<15>(sumB[i]), hn::Mul(sumR[i], hn::Set(d32, 11059))),
                               hn::Mul(sumG[i], hn::Set(d32, 21709)));
      const V32 red = hn::Sub(hn::Sub(hn::ShiftLeft<15>(sumR[i]), hn::Mul(sumG[i], hn::Set(d32, 27439))),
                              hn::Mul(sumB[i], hn::Set(d32, 5329)));
      // The shift is arithmetic and rounds down. The extremes are 1020 * 32768 either way, which
      // become 127 and -128, so adding 128 gives 255 and 0 without clamping.
      StoreBytes(hn::Add(hn::ShiftRight<18>(blue), hn::Set(d32, 128)), cb + x / 2 + 4 * i);
      StoreBytes(hn::Add(hn::ShiftRight<18>(red), hn::Set(d32, 128)), cr + x / 2 + 4 * i);
    }
  }
  // x is a multiple of 16 here, so x / 2 falls on a chroma sample boundary. A width of 40 leaves x
  // at 32 and the last 8 pixels to the reference; a width below 16 goes there whole.
  if (x < width) {
    const size_t at = static_cast<size_t>(x) * step;
    RgbToYuv420Rows(r + at, g + at, b + at, step, rgbPitch, width - x, y0 + x, y1 + x, cb + x / 2, cr + x / 2);
  }
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace ovlenc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovlenc {

// Lists the versions that were both compiled in and found runnable on this processor, SSE4 before
// AVX2, and returns how many entries were filled. It stops at capacity, and off x86 the result is
// 0.
int FastRgbToYuv420(RgbRowsFn* functions, const char** names, int capacity) {
  int count = 0;
#if (HWY_TARGETS & HWY_SSE4) && HWY_ARCH_X86
  if (count < capacity && CpuRunsSse4()) {
    functions[count] = N_SSE4::RgbToYuv420RowsSimd;
    names[count++] = "sse4";
  }
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_ARCH_X86
  if (count < capacity && CpuRunsAvx2()) {
    functions[count] = N_AVX2::RgbToYuv420RowsSimd;
    names[count++] = "avx2";
  }
#endif
  (void)functions;
  (void)names;
  (void)capacity;
  return count;
}

}  // namespace ovlenc
#endif

// Pieces of the library below the C interface: transform accuracy, quantisation
// tables, block classes, the end-of-band run, the progressive tables, padding and
// the agreement of every kernel version with the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>
#include <ostream>

#include "encoder/dct.h"
#include "encoder/entropy.h"
#include "encoder/geometry.h"
#include "encoder/jpeg_bit_writer.h"
#include "encoder/kernels.h"
#include "encoder/planes.h"
#include "encoder/quantise.h"

namespace ovlenc {
namespace {

// Blocks that stress the transform: random, extremes, sharp edges, checkerboards.
std::vector<std::vector<uint8_t>> StressBlocks() {
  std::vector<std::vector<uint8_t>> blocks;
  // The fixed seed makes the 400 random blocks the same on each run, so a failing block can be
  // reproduced.
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> b(64);
    for (uint8_t& v : b) v = static_cast<uint8_t>(random());
    blocks.push_back(b);
  }
  for (int pattern = 0; pattern < 6; ++pattern) {
    std::vector<uint8_t> b(64);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // In order: all white, all black, a one-pixel checkerboard, a vertical edge between
        // columns 3 and 4, alternate rows, and a checkerboard of 2x2 squares.
        const bool on = pattern == 0 ? true : pattern == 1 ? false : pattern == 2 ? ((x + y) & 1)
                      : pattern == 3 ? x < 4 : pattern == 4 ? (y & 1) : ((x ^ y) & 2);
        b[8 * y + x] = on ? 255 : 0;
      }
    }
    blocks.push_back(b);
  }
  return blocks;
}

// Compares the integer transform with a double-precision DCT divided by the quantiser step. A
// difference of 1 is allowed because the fixed-point result may round the other way near a half.
TEST(ForwardDct, WithinOneStepOfTheExactTransform) {
  const double pi = std::acos(-1.0);
  for (int quality : {1, 50, 75, 90, 100}) {
    QuantSet quant;
    BuildQuantSet(quality, nullptr, nullptr, &quant);
    for (const std::vector<uint8_t>& b : StressBlocks()) {
      int16_t out[64];
      ForwardDctReference(b.data(), 8, quant.reciprocal[0], nullptr, out);
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
          double sum = 0;
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
              sum += (b[8 * y + x] - 128.0) * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
          // Orthonormal 8x8 scaling. An all-white block sums to 64 · 127 = 8128 at u = v = 0, so
          // its exact DC is 8128 · 0.5 / 4 = 1016, which a step of 2 quantises to 508.
          const double exact = sum * (u ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) / 4;
          const double step = quant.value[0][8 * v + u];
          ASSERT_LE(std::abs(out[8 * v + u] - std::lround(exact / step)), 1) << "quality " << quality << " u " << u << " v " << v;
        }
      }
    }
  }
}

TEST(ForwardDct, EveryKernelMatchesTheReference) {
  Kernels kernels[8];
  const int count = AvailableKernels(kernels, 8);
#if defined(__x86_64__)
  // Entry 0 is the baseline and the loop below starts at 1, so with a single entry this test would
  // pass without comparing anything.
  ASSERT_GE(count, 2) << "no SIMD version on this x86-64 processor";
#endif
  for (int k = 0; k < count; ++k) RecordProperty(std::string("kernel") + std::to_string(k), kernels[k].name);
  QuantSet quant;
  BuildQuantSet(85, nullptr, nullptr, &quant);
  for (int k = 1; k < count; ++k) {
    for (const std::vector<uint8_t>& b : StressBlocks()) {
      for (int zone = 0; zone < 3; ++zone) {
        int16_t expected[64], actual[64];
        // The filler makes a coefficient that the kernel leaves unwritten show up as a mismatch.
        std::fill(std::begin(actual), std::end(actual), int16_t{-999});
        // The returned mask is part of the kernel's contract as well: it must agree with the
        // reference bit for bit, under each of the three zones' thresholds.
        const uint64_t expectedMask = ForwardDctReference(b.data(), 8, quant.reciprocal[1], quant.Threshold(1, zone), expected);
        const uint64_t mask = kernels[k].forwardDct(b.data(), 8, quant.reciprocal[1], quant.Threshold(1, zone), actual);
        ASSERT_TRUE(std::equal(std::begin(expected), std::end(expected), actual)) << kernels[k].name;
        ASSERT_EQ(mask, expectedMask) << kernels[k].name;
      }
    }
  }
}

TEST(QuantTables, QualityScaling) {
  QuantSet q;
  BuildQuantSet(50, nullptr, nullptr, &q);
  EXPECT_EQ(q.value[0][0], 16);
  // The reciprocal is 65536 / step, here 65536 / 16. At quality 100 the step of 2 gives 32768; a
  // step of 1 would give 65536, which no longer fits in 16 bits.
  EXPECT_EQ(q.reciprocal[0][0], 4096);
  BuildQuantSet(100, nullptr, nullptr, &q);
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(q.value[t][i], 2);
      EXPECT_EQ(q.reciprocal[t][i], 32768);
    }
  }
  BuildQuantSet(10, nullptr, nullptr, &q);
  EXPECT_EQ(q.value[1][63], 255);  // 99 · 5 = 495
  // The same factor of 5 without reaching the cap: 16 · 5.
  EXPECT_EQ(q.value[0][0], 80);
  // Custom base tables replace the typical ones.
  uint16_t ones[64], large[64];
  std::fill(std::begin(ones), std::end(ones), uint16_t{1});
  std::fill(std::begin(large), std::end(large), uint16_t{65535});
  // The first table replaces luminance, the second chrominance. The values probe both limits: ones
  // still come out as 2, and 65535 is capped at 255. Each table is uniform, so the index checked
  // doesn't matter.
  BuildQuantSet(75, ones, large, &q);
  EXPECT_EQ(q.value[0][5], 2);
  EXPECT_EQ(q.value[1][5], 255);
}

struct BlockClass {
  int low, high;  // half the block each
  int zone;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of BlockClass; without it a failing parameter is printed as raw bytes.
void PrintTo(const BlockClass& c, std::ostream* out) {
  *out << "halves " << c.low << " and " << c.high << ", zone " << c.zone;
}

class AdaptiveClasses : public testing::TestWithParam<BlockClass> {};

TEST_P(AdaptiveClasses, ZoneFromMeanAndVariance) {
  uint8_t block[64];
  // The top four rows get low and the bottom four high. For 129 and 171 the mean is 150 and each
  // pixel lies 21 away from it, hence the variance of 441.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i < 32 ? GetParam().low : GetParam().high);
  EXPECT_EQ(ClassifyBlock(block, 8), GetParam().zone);
}

// Mean (low + high) / 2, variance ((high − low) / 2)².
INSTANTIATE_TEST_SUITE_P(Table, AdaptiveClasses, testing::Values(
    BlockClass{250, 250, 0}, BlockClass{0, 240, 0}, BlockClass{140, 160, 0},  // dark, or 121..200 with variance 100
    BlockClass{135, 165, 1}, BlockClass{130, 170, 0}, BlockClass{129, 171, 2},  // 225, exactly 400, 441
    BlockClass{210, 230, 0}, BlockClass{208, 232, 1}, BlockClass{205, 235, 2}));  // bright: 100, 144, 225

TEST(EndOfBandRun, LongestRunIsOneSymbolWithFourteenBits) {
  EntropyTables tables;
  OwnedDhtTable storage[2];
  BuildProgressiveTables(&tables, storage);
  std::vector<uint8_t> out(64, 0);
  jpeg::BitWriter w(out.data(), out.size());
  AcBandCoder coder(w, tables.ac[0]);
  const int16_t empty[64] = {};
  // Each all-zero band only lengthens the pending run, so no bits are due until the run reaches
  // its limit.
  for (int i = 0; i < AcBandCoder::kMaxEobRun; ++i) coder.EncodeBlock(empty, 1, 5);
  EXPECT_EQ(coder.eobRun(), 0);  // written as soon as it reached 32767
  w.PadToByte(jpeg::PadBits::kOnes);
  // 0xE0 is run 14 with size 0, the EOB14 symbol. The byte layout expected below holds only for a
  // 16-bit code: 16 + 14 + 2 padding bits = 32.
  ASSERT_EQ(tables.ac[0].length[0xE0], 16);
  // EOB14's code, then 32767 − 16384 in 14 bits (all ones), then the 1-bit padding:
  // four bytes before stuffing.
  const uint32_t code = tables.ac[0].code[0xE0];
  std::vector<uint8_t> expected;
  // The code's own bytes go through the same stuffing rule, so the expectation holds whatever code
  // the table assigns.
  for (uint8_t byte : {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), uint8_t{0xFF}, uint8_t{0xFF}}) {
    expected.push_back(byte);
    if (byte == 0xFF) expected.push_back(0x00);
  }
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + w.BytesWritten()), expected);
}

TEST(ProgressiveTables, CompleteAndDecodable) {
  EntropyTables tables;
  OwnedDhtTable storage[2];
  BuildProgressiveTables(&tables, storage);
  for (int t = 0; t < 2; ++t) {
    // 16 runs · 9 sizes = 144, plus EOB0 to EOB14 (15) and the run of sixteen zeros (1).
    EXPECT_EQ(storage[t].count, 160);
    double kraft = 0;
    // A code of a given length takes 2^-length of the code space. A sum above 1 could not be
    // decoded, and exactly 1 would use up the all-ones code, which JPEG reserves.
    for (int length = 1; length <= 16; ++length) kraft += storage[t].bits[length - 1] / std::pow(2.0, length);
    EXPECT_LT(kraft, 1.0);
    for (int n = 1; n <= 14; ++n) EXPECT_EQ(tables.ac[t].length[n << 4], (t == 1 && n == 1) ? 12 : 16);
    // A length of 0 means the symbol has no code: size 10 cannot be written with these tables.
    for (int run = 0; run < 16; ++run) EXPECT_EQ(tables.ac[t].length[(run << 4) | 10], 0);
  }
}

TEST(Padding, EdgesRepeatIntoTheMcuPadding) {
  // 100x50 at 4:2:0: luminance padded to 112x64, chrominance 50x25 to 56x32.
  const Geometry g = MakeGeometry(100, 50, Sampling::k420);
  ASSERT_EQ(g.paddedWidth, 112);
  ASSERT_EQ(g.paddedHeight, 64);
  std::vector<uint8_t> input(100 * 50 + 2 * 50 * 25);
  // Horizontal neighbours differ by 7 or 8 and vertical ones in luminance by 701 mod 256 = 189, so
  // padding taken from the wrong column or row is noticed.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 100);
  std::vector<uint8_t> planes(g.TotalPlaneBytes());
  ConvertToPlanes(1, input.data(), g, planes.data(), RgbToYuv420Rows);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 112; ++x) {
      // Clamping the coordinates expresses the repetition: padded pixel (111, 63) must equal input
      // pixel (99, 49).
      ASSERT_EQ(planes[y * 112 + x], input[std::min(y, 49) * 100 + std::min(x, 99)]) << x << "," << y;
    }
  }
  // The last plane starts at 7168 + 1792 = 8960 in the padded layout, but at 5000 + 1250 = 6250 in
  // the input.
  const uint8_t* cr = planes.data() + 112 * 64 + 56 * 32;
  const uint8_t* crInput = input.data() + 100 * 50 + 50 * 25;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 56; ++x) ASSERT_EQ(cr[y * 56 + x], crInput[std::min(y, 24) * 50 + std::min(x, 49)]);
}

TEST(ColourConversion, EveryKernelMatchesTheReference) {
  Kernels kernels[8];
  const int count = AvailableKernels(kernels, 8);
  std::mt19937 random(11);
  for (int k = 1; k < count; ++k) {
    for (int width : {2, 14, 16, 18, 32, 46, 100}) {
      for (int step : {1, 3}) {
        // The 5 spare bytes keep the second row from following the first directly, so a kernel
        // that ignores the pitch reads different pixels.
        const int pitch = width * step + 5;
        std::vector<uint8_t> rgb(2 * pitch + 2);
        for (uint8_t& v : rgb) v = static_cast<uint8_t>(random());
        // Extremes too: all black and all white pixels.
        if (width == 18) std::fill(rgb.begin(), rgb.begin() + pitch, uint8_t{255});
        // Interleaved pixels, or (step 1) three overlapping planes: only the arithmetic
        // is compared.
        const uint8_t* r = rgb.data();
        const uint8_t* g = r + 1;
        const uint8_t* b = r + 2;
        // Two luminance rows, then two chrominance rows of width / 2, which is why the widths are
        // even. The different fillers expose any byte that a kernel skips.
        std::vector<uint8_t> expected(2 * width + width, 0x11), actual(2 * width + width, 0x22);
        auto run = [&](RgbRowsFn f, std::vector<uint8_t>& out) {
          f(r, g, b, step, pitch, width, out.data(), out.data() + width, out.data() + 2 * width,
            out.data() + 2 * width + width / 2);
        };
        run(RgbToYuv420Rows, expected);
        run(kernels[k].rgbToYuv420, actual);
        ASSERT_EQ(actual, expected) << kernels[k].name << " width " << width << " step " << step;
      }
    }
  }
}

TEST(ColourConversion, IntegerMatrixOnTwoByTwoBlocks) {
  const uint8_t r[4] = {255, 0, 10, 200}, g[4] = {0, 255, 20, 100}, b[4] = {0, 0, 30, 50};
  uint8_t y0[2], y1[2], cb, cr;
  // Pixels 0, 1 on the first row, 2, 3 on the second.
  RgbToYuv420Rows(r, g, b, 1, 2, 2, y0, y1, &cb, &cr);
  // The shift truncates: 4996725 / 65536 = 76.2 gives 76, and the green pixel's 149.7 gives 149.
  EXPECT_EQ(y0[0], (19595 * 255) >> 16);
  EXPECT_EQ(y0[1], (38470 * 255) >> 16);
  EXPECT_EQ(y1[1], (19595 * 200 + 38470 * 100 + 7471 * 50) >> 16);
  // 465, 375 and 80 are the red, green and blue sums over the four pixels; shifting by 18 instead
  // of 16 divides by four as well. Negative values round down: -10661870 / 262144 = -40.7 becomes
  // -41, so cb is 87.
  EXPECT_EQ(cb, ((32768 * 80 - 11059 * 465 - 21709 * 375) >> 18) + 128);
  EXPECT_EQ(cr, ((32768 * 465 - 27439 * 375 - 5329 * 80) >> 18) + 128);
}

}  // namespace
}  // namespace ovlenc

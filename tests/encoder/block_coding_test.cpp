// The baseline path's block pieces against their plain forms: the paired transform
// of every kernel set against two reference transforms, and the MCU coder against
// block-by-block coding, on blocks chosen to reach every branch of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoder/dct.h"
#include "encoder/entropy.h"
#include "encoder/jpeg_bit_writer.h"
#include "encoder/jpeg_standard_tables.h"
#include "encoder/kernels.h"
#include "encoder/quantise.h"

namespace ovlenc {
namespace {

// A plane of samples to cut blocks from: noise, flat extremes and stripes, so that
// the pairs meet every coefficient range.
std::vector<uint8_t> TestPlane(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int region = (x / 8 + 3 * (y / 8)) % 5;
      const int v = region == 0   ? static_cast<int>(random() & 0xFF)
                    : region == 1 ? 255
                    : region == 2 ? 0
                    : region == 3 ? ((x + y) & 1) * 255
                                  : 2 * x + y;
      plane[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  }
  return plane;
}

uint64_t ZigZagMaskOf(const int16_t* coefficients) {
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= static_cast<uint64_t>(coefficients[jpeg::kZigZag[k]] != 0) << k;
  return mask;
}

TEST(ForwardDctPair, EveryKernelMatchesTwoReferenceTransforms) {
  Kernels kernels[8];
  const int count = AvailableKernels(kernels, 8);
  // Two planes of different pitches, blocks at unaligned places in both.
  const int widths[2] = {72, 45};
  const std::vector<uint8_t> planes[2] = {TestPlane(widths[0], 40, 1), TestPlane(widths[1], 40, 2)};
  for (int quality : {1, 50, 85, 100}) {
    QuantSet quant;
    BuildQuantSet(quality, nullptr, nullptr, &quant);
    for (int k = 0; k < count; ++k) {
      int compared = 0;
      for (int table = 0; table < 2; ++table) {
        for (int zones = 0; zones < 9; ++zones) {
          for (int at = 0; at < 60; ++at) {
            BlockPair pair;
            alignas(64) int16_t actual[2][64], expected[2][64];
            for (int i = 0; i < 2; ++i) {
              const int x = (at * (5 + 3 * i)) % (widths[i] - 8), y = (at * (7 + i)) % 32;
              pair.src[i] = planes[i].data() + static_cast<size_t>(y) * widths[i] + x;
              pair.pitch[i] = widths[i];
              pair.threshold[i] = quant.Threshold(table, i == 0 ? zones % 3 : zones / 3);
              pair.out[i] = actual[i];
              std::fill(std::begin(actual[i]), std::end(actual[i]), int16_t{-999});
              ForwardDctReference(pair.src[i], pair.pitch[i], quant.reciprocal[table], pair.threshold[i], expected[i]);
            }
            uint64_t masks[2] = {~uint64_t{0}, ~uint64_t{0}};
            kernels[k].forwardDctPair(pair, quant.reciprocal[table], masks);
            for (int i = 0; i < 2; ++i) {
              ASSERT_TRUE(std::equal(std::begin(expected[i]), std::end(expected[i]), actual[i]))
                  << kernels[k].name << " quality " << quality << " block " << i << " at " << at;
              ASSERT_EQ(masks[i], ZigZagMaskOf(expected[i])) << kernels[k].name << " block " << i;
            }
            ++compared;
          }
        }
      }
      EXPECT_EQ(compared, 2 * 9 * 60) << kernels[k].name;
    }
  }
}

// Coefficients for one block of the given kind: 0 sparse small values, 1 dense
// values of every size, 2 long zero runs (past 16 and 32) with the last coefficient
// set, 3 all zero, 4 only large values, 5 every coefficient 1023 (the longest codes,
// their extra bits all ones: FF bytes to stuff).
void FillBlock(int kind, std::mt19937& random, int16_t* block) {
  std::fill(block, block + 64, int16_t{0});
  auto value = [&](int largest) {
    const int magnitude = 1 + static_cast<int>(random() % static_cast<uint32_t>(largest));
    return static_cast<int16_t>(random() & 1 ? magnitude : -magnitude);
  };
  block[0] = static_cast<int16_t>(static_cast<int>(random() % 2041) - 1024);  // DC differences below 2048
  for (int k = 1; k < 64; ++k) {
    int16_t& c = block[jpeg::kZigZag[k]];
    switch (kind) {
      case 0: c = random() % 6 == 0 ? value(40) : 0; break;
      case 1: c = random() % 4 != 0 ? value(random() % 3 == 0 ? 1023 : 31) : 0; break;
      case 2: c = (k == 20 || k == 55 || k == 63) ? value(100) : 0; break;
      case 4: c = random() % 3 == 0 ? value(1023) : 0; break;
      case 5: c = 1023; break;
      default: break;
    }
  }
}

struct McuLayout {
  int count, lumaBlocks;
};

TEST(EncodeMcu, FastWritesWhatBlockByBlockWrites) {
  EntropyTables tables;
  BuildBaselineTables(&tables);
  std::mt19937 random(11);
  for (const McuLayout layout : {McuLayout{6, 4}, McuLayout{4, 2}, McuLayout{3, 1}, McuLayout{1, 1}}) {
    // Two hundred MCUs of mixed blocks, after a few pending bits.
    std::vector<int16_t> coefficients(static_cast<size_t>(200) * layout.count * 64);
    for (size_t b = 0; b < coefficients.size() / 64; ++b) FillBlock(static_cast<int>(random() % 6), random, &coefficients[64 * b]);
    auto code = [&](EncodeMcuFn encode, size_t capacity, std::vector<uint8_t>* out, bool* full) {
      out->assign(capacity, 0xAA);
      jpeg::BitWriter w(out->data(), capacity);
      w.PutBits(0x5, 3);
      int lastDc[3] = {0, 0, 0};
      uint64_t nonZero[6];
      for (int m = 0; m < 200; ++m) {
        const int16_t(*blocks)[64] = reinterpret_cast<const int16_t(*)[64]>(&coefficients[64 * static_cast<size_t>(m) * layout.count]);
        for (int b = 0; b < layout.count; ++b) nonZero[b] = ZigZagMaskOf(blocks[b]);
        encode(w, McuBlocks{blocks, nonZero, layout.count, layout.lumaBlocks}, lastDc, tables);
      }
      w.PadToByte(jpeg::PadBits::kOnes);
      *full = w.full;
      out->resize(w.BytesWritten());
    };
    std::vector<uint8_t> expected, actual;
    bool expectedFull = false, actualFull = false;
    code(EncodeMcuReference, 1 << 20, &expected, &expectedFull);
    code(EncodeMcuFast, 1 << 20, &actual, &actualFull);
    ASSERT_FALSE(expectedFull);
    ASSERT_FALSE(actualFull);
    ASSERT_EQ(actual, expected) << layout.count << " blocks per MCU";
    // Short outputs: the same bytes up to where the room ran out, and the same flag.
    for (size_t capacity : {size_t{0}, size_t{7}, expected.size() / 3, expected.size() - 600, expected.size() - 1}) {
      std::vector<uint8_t> shortExpected, shortActual;
      code(EncodeMcuReference, capacity, &shortExpected, &expectedFull);
      code(EncodeMcuFast, capacity, &shortActual, &actualFull);
      EXPECT_TRUE(expectedFull) << capacity;
      EXPECT_EQ(actualFull, expectedFull) << capacity;
      EXPECT_EQ(shortActual, shortExpected) << capacity;
    }
  }
}

}  // namespace
}  // namespace ovlenc

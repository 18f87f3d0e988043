/*
 * Calls the preview kernels directly, mostly on seeded noise, and compares their output with
 * values computed here or with the reference set. AllSets lists the available kernel sets,
 * reference first; EveryKernelSet checks rules that bind all of them, while FastKernel skips the
 * first and compares the others with it. Where stray or missing writes matter, output buffers
 * start with a marker or filling that shows them. Steps are 16.16 fixed point, and strides are in
 * bytes even where the target holds 16-bit pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image/packed_decimation.h"
#include "image/packed_scaling.h"
#include "image/packed_to_planar.h"
#include "image/planar_resize.h"
#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

namespace vizora {

// Parameterised tests name the kernel set instead of dumping its bytes.
void PrintTo(const PreviewKernels& kernels, std::ostream* out) { *out << kernels.name; }

namespace {

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

TEST(PreviewPixels, ColourFormulas) {
  struct Case {
    uint16_t (*formula)(int32_t, int32_t, int32_t);
    int32_t y, cb, cr;
    uint16_t expected;
  };
  // The full-range formula takes luma 0 to 255 as black to white, the studio ones 16 to 235.
  // Packing keeps the top 5, 6 and 5 bits: 60, 130 and 50 become 7, 32 and 6, and 0x3800 + 0x0400
  // + 0x0006 = 0x3C06.
  const Case cases[] = {
      {Rgb565FromFullRange, 0, 128, 128, 0x0000},
      {Rgb565FromFullRange, 255, 128, 128, 0xFFFF},
      {Rgb565FromFullRange, 76, 85, 255, 0xF800},      // red: green and blue clamp at 0
      {Rgb565FromFullRange, 100, 100, 100, 0x3C06},    // 60, 130, 50 before packing
      {Rgb565FromStudio13, 16, 128, 128, 0x0000},
      {Rgb565FromStudio13, 235, 128, 128, 0xFFFF},
      {Rgb565FromStudio13, 81, 90, 240, 0xF800},       // the test picture's red bar
      {Rgb565FromStudio8, 16, 128, 128, 0x0000},
      {Rgb565FromStudio8, 235, 128, 128, 0xFFFF},
      {Rgb565FromStudio8, 41, 240, 109, 0x001F},       // the test picture's blue bar
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.formula(c.y, c.cb, c.cr), c.expected) << c.y << "," << c.cb << "," << c.cr;
  }
}

// Behaviours every kernel set must show, the reference included.
class EveryKernelSet : public testing::TestWithParam<PreviewKernels> {};

TEST_P(EveryKernelSet, OddPixelTakesTheChromaOfThePixelToItsLeft) {
  const std::vector<uint8_t> frame = Noise(2 * 70, 3);
  std::vector<uint16_t> forwards(70), backwards(70);
  // A step of 65536 is 1.0, so every output pixel takes one frame pixel. The second call starts at
  // pixel 69 and walks by -1; a kernel that paired pixels in output order would get the chroma
  // wrong there, since its first pixel is the odd one of a pair.
  GetParam().scaleRgb(forwards.data(), 140, 70, 1, frame.data(), 0, 1, 70, 65536);
  GetParam().scaleRgb(backwards.data(), 140, 70, 1, frame.data(), 69, -1, 70, 65536);
  for (int32_t x = 0; x < 70; ++x) {
    const uint8_t* pair = &frame[4 * (x / 2)];
    const uint16_t expected = Rgb565FromFullRange(frame[2 * x + 1], pair[0], pair[2]);
    EXPECT_EQ(forwards[x], expected) << x;
    EXPECT_EQ(backwards[69 - x], expected) << x;
  }
}

// Conversion works in whole 8x8 blocks, so of 20x12 pixels only 16x8 are converted, with 8x4
// samples per chroma plane; the other bytes must still hold 0xAA.
TEST_P(EveryKernelSet, PlanarCopyLeavesPartialBlocksAlone) {
  constexpr int32_t kW = 20, kH = 12;
  const std::vector<uint8_t> frame = Noise(kW * kH * 2, 5);
  std::vector<uint8_t> y(kW * kH, 0xAA), cb(kW * kH / 4, 0xAA), cr(kW * kH / 4, 0xAA);
  GetParam().toPlanar(frame.data(), 2 * kW, Planes420{y.data(), cb.data(), cr.data(), kW, kW / 2, kW / 2}, kW, kH,
                      kTurnNone);
  for (int32_t row = 0; row < kH; ++row) {
    for (int32_t x = 0; x < kW; ++x) {
      EXPECT_EQ(y[row * kW + x], row < 8 && x < 16 ? frame[row * 2 * kW + 2 * x + 1] : 0xAA) << row << "," << x;
    }
  }
  for (int32_t row = 0; row < kH / 2; ++row) {
    for (int32_t x = 0; x < kW / 2; ++x) {
      // One chroma row covers two frame rows. Each sample is the mean of the upper and lower
      // value, halves rounded up: 10 and 13 give (23 + 1) >> 1 = 12.
      const uint8_t* upper = &frame[2 * row * 2 * kW + 4 * x];
      const uint8_t* lower = upper + 2 * kW;
      const bool converted = row < 4 && x < 8;
      EXPECT_EQ(cb[row * kW / 2 + x], converted ? (upper[0] + lower[0] + 1) >> 1 : 0xAA) << row << "," << x;
      EXPECT_EQ(cr[row * kW / 2 + x], converted ? (upper[2] + lower[2] + 1) >> 1 : 0xAA) << row << "," << x;
    }
  }
}

TEST_P(EveryKernelSet, OddResizeRepeatsTheLastEvenColumnAndRow) {
  constexpr int32_t kPw = 40, kPh = 12, kDw = 37, kDh = 7;
  std::vector<uint8_t> y = Noise(kPw * kPh, 7), cb = Noise(kPw * kPh / 4, 8), cr = Noise(kPw * kPh / 4, 9);
  std::vector<uint16_t> out(kDw * kDh, 0xBEEF);
  // The steps stretch from the first sample to the last over the even part of the output, 36x6.
  // The division rounds down: 39 * 65536 / 35 = 73025, so after 35 steps the position is 29/65536
  // short of column 39 and not past it.
  const int32_t hstep = (kPw - 1) * 65536 / (36 - 1);
  const int32_t vstep = (kPh - 1) * 65536 / (6 - 1);
  GetParam().resize(Planes420{y.data(), cb.data(), cr.data(), kPw, kPw / 2, kPw / 2}, kPw, kPh, out.data(), 2 * kDw,
                    kDw, kDh, kTurnNone, hstep, vstep);
  for (int32_t row = 0; row < kDh; ++row) EXPECT_EQ(out[row * kDw + 36], out[row * kDw + 35]) << row;
  for (int32_t x = 0; x < kDw; ++x) EXPECT_EQ(out[6 * kDw + x], out[5 * kDw + x]) << x;
  // Corners fall on the plane's corners.
  EXPECT_EQ(out[0], Rgb565FromStudio8(y[0], cb[0], cr[0]));
  // The last pixel before the repeated ones. Its luma is at row 11, column 39; its chroma index is
  // 4 * 40 / 2 + 19 = 99, which is row 4, column 19 of the 20-wide chroma planes.
  EXPECT_EQ(out[5 * kDw + 35], Rgb565FromStudio8(y[11 * kPw + 39], cb[4 * kPw / 2 + 19], cr[4 * kPw / 2 + 19]));
}

TEST_P(EveryKernelSet, ResizeBelowTwoPixelsDrawsNothing) {
  std::vector<uint8_t> planes(64, 0x80);
  const Planes420 p{planes.data(), planes.data() + 32, planes.data() + 48, 8, 4, 4};
  // The step formula used in the other tests would divide by (size & ~1) - 1 = -1 for both sizes,
  // so the steps are fixed at 1.0 here. The first call has too small a width, the second too small
  // a height, and neither may touch the target.
  for (int32_t size : {0, 1}) {
    uint16_t out[8] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    GetParam().resize(p, 8, 4, out, 8, size, 4, kTurnNone, 65536, 65536);
    GetParam().resize(p, 8, 4, out, 8, 4, size, kTurnLeft, 65536, 65536);
    EXPECT_TRUE(std::all_of(out, out + 8, [](uint16_t v) { return v == 0xBEEF; })) << size;
  }
}

TEST_P(EveryKernelSet, ResizeFromTheFrameMatchesTheWorkingCopysResize) {
  if (GetParam().resizePacked == nullptr) GTEST_SKIP() << "this set always makes the working copy";
  // Frames whose working copy is whole 8x8 blocks, unless `declined`: then the samples
  // reach the unconverted columns or rows and the set must leave the job to the two
  // passes, drawing nothing. Steps as the entry makes them; odd outputs; up and down.
  struct Case {
    int32_t w, h, dw, dh;
    bool declined;
  };
  // 68 columns hold only 64 in whole blocks and 44 rows only 40; at a step of 1.0 the last samples
  // fall beyond them, so these two jobs must be declined.
  const Case cases[] = {{64, 48, 64, 48, false},    {80, 40, 37, 21, false}, {64, 32, 90, 70, false},
                        {136, 72, 100, 54, false},  {96, 64, 49, 96, false}, {640, 480, 640, 480, false},
                        {68, 16, 68, 16, true},     {64, 44, 64, 44, true}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> frame = Noise(static_cast<size_t>(c.w) * c.h * 2, static_cast<uint32_t>(c.w + c.h));
    const int32_t area = c.w * c.h;
    std::vector<uint8_t> copy(static_cast<size_t>(area) * 3 / 2, 0x5A);
    const Planes420 planes{copy.data(), copy.data() + area, copy.data() + area * 5 / 4, c.w, c.w / 2, c.w / 2};
    // The expected picture takes the two-pass route: convert the frame to planes unturned, then
    // resize with the turn. resizePacked has to reach the same pixels without the copy.
    PackedToPlanar420Reference(frame.data(), 2 * c.w, planes, c.w, c.h, kTurnNone);
    const int32_t hstep = ((c.w & ~1) - 1) * 65536 / ((c.dw & ~1) - 1);
    const int32_t vstep = ((c.h & ~1) - 1) * 65536 / ((c.dh & ~1) - 1);
    for (int32_t turn = 0; turn < 4; ++turn) {
      const bool quarter = turn == kTurnLeft || turn == kTurnRight;
      const int32_t width = quarter ? c.dh : c.dw;
      const size_t count = static_cast<size_t>(c.dw) * c.dh;
      std::vector<uint16_t> expected(count, 0xBEEF), actual(count, 0xBEEF);
      ResizePlanarToRgb565Reference(planes, c.w, c.h, expected.data(), 2 * width, c.dw, c.dh, turn, hstep, vstep);
      const bool served = GetParam().resizePacked(frame.data(), 2 * c.w, c.w, c.h, actual.data(), 2 * width, c.dw,
                                                  c.dh, turn, hstep, vstep);
      const std::string job = std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.dw) + "x" +
                              std::to_string(c.dh) + " turn " + std::to_string(turn);
      // Quarter turns may be declined by sets without the transposing tiles.
      if (c.declined || (quarter && !served)) {
        EXPECT_FALSE(c.declined && served) << job;
        EXPECT_TRUE(std::all_of(actual.begin(), actual.end(), [](uint16_t v) { return v == 0xBEEF; })) << job;
        continue;
      }
      ASSERT_TRUE(served) << job;
      EXPECT_EQ(actual, expected) << job;
    }
  }
}

TEST_P(EveryKernelSet, DecimationWritesOnlyItsTargetArea) {
  // A 7x3 picture (odd width: the last pixel keeps its own pair's chroma) clipped to
  // a 5x2 area inside a larger canvas; every turn.
  constexpr int32_t kW = 14, kH = 6, kCanvasW = 9, kCanvasH = 9;
  const std::vector<uint8_t> frame = Noise(kW * kH * 2, 11);
  for (int32_t turn = 0; turn < 4; ++turn) {
    std::vector<uint16_t> canvas(kCanvasW * kCanvasH, 0xBEEF);
    // The target starts at row 1, column 1 of the canvas, and the clip is 5 columns by 2 rows. A
    // quarter turn makes the picture 3 wide and 7 high, so it ends at column 3 before the clip
    // does; otherwise it is cut after column 5.
    GetParam().decimate(frame.data(), 2 * kW, canvas.data() + kCanvasW + 1, 2 * kCanvasW, 5, 2, kW, kH, 2, turn);
    for (int32_t row = 0; row < kCanvasH; ++row) {
      for (int32_t column = 0; column < kCanvasW; ++column) {
        const bool quarter = turn == kTurnLeft || turn == kTurnRight;
        const bool inside = row >= 1 && row < 3 && column >= 1 && column < std::min(6, 1 + (quarter ? 3 : 7));
        if (!inside) {
          EXPECT_EQ(canvas[row * kCanvasW + column], 0xBEEF) << turn << ": " << row << "," << column;
          continue;
        }
        // Invert the placement of a 7x3 picture.
        const int32_t r = row - 1, c = column - 1;
        int32_t x = c, y = r;
        if (turn == kTurnLeft) x = 6 - r, y = c;
        if (turn == kTurnRight) x = r, y = 2 - c;
        if (turn == kTurnHalf) x = 6 - c, y = 2 - r;
        // Picture row y is frame row 2y and picture pixel x is frame pixel 2x. Chroma goes by
        // pairs of picture pixels: x = 5 has luma from frame pixel 10 but chroma from frame pixel
        // 8, while x = 6 starts a new pair at frame pixel 12 and uses its own.
        const uint8_t* rowBytes = &frame[2 * y * 2 * kW];
        const uint8_t* pair = rowBytes + 8 * (x / 2);
        EXPECT_EQ(canvas[row * kCanvasW + column], Rgb565FromStudio13(rowBytes[4 * x + 1], pair[0], pair[2]))
            << turn << ": " << row << "," << column;
      }
    }
  }
}

std::vector<PreviewKernels> AllSets() {
  PreviewKernels all[8];
  return std::vector<PreviewKernels>(all, all + AvailablePreviewKernels(all, 8));
}

std::string SetName(const testing::TestParamInfo<PreviewKernels>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sets, EveryKernelSet, testing::ValuesIn(AllSets()), SetName);

// Fast kernels called directly with odd and tiny sizes, on buffers of exactly the
// size they may touch (the address sanitizer build sees any stray access), against
// the reference.
class FastKernel : public testing::TestWithParam<PreviewKernels> {};

TEST_P(FastKernel, DecimationMatchesTheReferenceForEveryFactorAndTurn) {
  const PreviewKernels reference = AllSets()[0];
  for (int32_t factor : {2, 4, 8}) {
    for (int32_t width : {2, 8, 18, 34, 66, 130}) {
      for (int32_t height : {1, 2, 9, 17, 40}) {
        const std::vector<uint8_t> frame = Noise(static_cast<size_t>(width) * height * 2, width + height);
        for (int32_t turn = 0; turn < 4; ++turn) {
          const bool quarter = turn == kTurnLeft || turn == kTurnRight;
          // Small pictures may shrink to nothing: width 2 by factor 4 leaves no pixels, and the
          // kernel must then write nothing. 18x9 by 4 gives 2 rows of 4, or 4 rows of 2 after a
          // quarter turn.
          const int32_t rows = quarter ? width / factor : height / factor;
          const int32_t columns = quarter ? height / factor : width / factor;
          std::vector<uint16_t> expected(rows * columns, 0x1234), actual(rows * columns, 0xABCD);
          reference.decimate(frame.data(), 2 * width, expected.data(), 2 * columns, columns, rows, width, height,
                             factor, turn);
          GetParam().decimate(frame.data(), 2 * width, actual.data(), 2 * columns, columns, rows, width, height,
                              factor, turn);
          ASSERT_EQ(expected, actual) << factor << " " << width << "x" << height << " turn " << turn;
        }
      }
    }
  }
}

TEST_P(FastKernel, PlanarKernelsMatchTheReferenceForEveryTurn) {
  const PreviewKernels reference = AllSets()[0];
  for (int32_t width : {2, 8, 26, 64, 130}) {
    for (int32_t height : {1, 8, 13, 40}) {
      const std::vector<uint8_t> frame = Noise(static_cast<size_t>(width) * height * 2, width * height);
      for (int32_t turn = 0; turn < 4; ++turn) {
        const bool quarter = turn == kTurnLeft || turn == kTurnRight;
        const int32_t pw = quarter ? height : width;
        const int32_t ph = quarter ? width : height;
        // Different fillings, so that a byte one kernel writes and the other leaves shows.
        const std::vector<uint8_t> fillA = Noise(static_cast<size_t>(pw) * ph * 3 / 2, 1);
        const std::vector<uint8_t> fillB = Noise(fillA.size(), 2);
        std::vector<uint8_t> planesA = fillA;
        std::vector<uint8_t> planesB = fillB;
        const int32_t chroma = pw * ph;
        // Odd sizes round down per side: 26x13 has 338 luma bytes and 13 * 6 = 78 per chroma
        // plane, 494 in all. The buffer holds 507, and the 13 left over must keep their filling.
        const int32_t chromaSize = (pw / 2) * (ph / 2);
        const Planes420 a{planesA.data(), planesA.data() + chroma, planesA.data() + chroma + chromaSize, pw, pw / 2,
                          pw / 2};
        const Planes420 b{planesB.data(), planesB.data() + chroma, planesB.data() + chroma + chromaSize, pw, pw / 2,
                          pw / 2};
        reference.toPlanar(frame.data(), 2 * width, a, width, height, turn);
        GetParam().toPlanar(frame.data(), 2 * width, b, width, height, turn);
        // Whole 8x8 blocks are converted, turned with the picture; the rest keeps its filling.
        const int32_t convertedWidth = quarter ? height & ~7 : width & ~7;
        // Whatever the turn, the converted area lies at the top left of the planes: 24x8 for a
        // 26x13 frame, 8x24 after a quarter turn.
        const int32_t convertedHeight = quarter ? width & ~7 : height & ~7;
        for (size_t i = 0; i < planesA.size(); ++i) {
          const bool luma = i < static_cast<size_t>(chroma);
          const bool inPlanes = i < static_cast<size_t>(chroma + 2 * chromaSize);
          // Cb and Cr share one layout, so their offsets are folded into one plane. The modulo is
          // reached only for bytes inside a chroma plane, so chromaSize isn't zero there.
          const size_t at = luma || !inPlanes ? i : (i - chroma) % static_cast<size_t>(chromaSize);
          const int32_t stride = luma ? pw : pw / 2;
          const int32_t scale = luma ? 1 : 2;
          bool converted = false;
          if (inPlanes && stride > 0) {
            const auto x = static_cast<int32_t>(at % static_cast<size_t>(stride));
            const auto y = static_cast<int32_t>(at / static_cast<size_t>(stride));
            converted = x * scale < convertedWidth && y * scale < convertedHeight;
          }
          if (converted) {
            ASSERT_EQ(planesA[i], planesB[i]) << width << "x" << height << " turn " << turn << " byte " << i;
          } else {
            ASSERT_EQ(planesA[i], fillA[i]) << "reference wrote outside its blocks: byte " << i;
            ASSERT_EQ(planesB[i], fillB[i]) << "fast kernel wrote outside its blocks: byte " << i;
          }
        }
        // A single row or column would make the step negative: (1 & ~1) - 1 = -1.
        if (pw < 2 || ph < 2) continue;
        for (int32_t dw : {2, 3, 4, 7, 16, 33}) {
          for (int32_t dh : {2, 3, 8, 21}) {
            const int32_t hstep = ((pw & ~1) - 1) * 65536 / ((dw & ~1) - 1);
            const int32_t vstep = ((ph & ~1) - 1) * 65536 / ((dh & ~1) - 1);
            for (int32_t resizeTurn = 0; resizeTurn < 4; ++resizeTurn) {
              const int32_t columns = resizeTurn == kTurnLeft || resizeTurn == kTurnRight ? dh : dw;
              std::vector<uint16_t> expected(dw * dh, 0x1234), actual(dw * dh, 0xABCD);
              // Both resizes read the reference's planes, so a difference here comes from the
              // resize and not from the conversion before it.
              reference.resize(a, pw, ph, expected.data(), 2 * columns, dw, dh, resizeTurn, hstep, vstep);
              GetParam().resize(a, pw, ph, actual.data(), 2 * columns, dw, dh, resizeTurn, hstep, vstep);
              ASSERT_EQ(expected, actual) << pw << "x" << ph << " to " << dw << "x" << dh << " turn " << resizeTurn;
            }
          }
        }
      }
    }
  }
}

std::vector<PreviewKernels> FastSets() {
  std::vector<PreviewKernels> all = AllSets();
  return std::vector<PreviewKernels>(all.begin() + 1, all.end());
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, FastKernel, testing::ValuesIn(FastSets()), SetName);
// Google Test fails a parameterised suite that has no instances; this allows it where the
// reference is the only set and FastSets is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FastKernel);

}  // namespace
}  // namespace vizora

#include "image/preview_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <random>
#include <vector>

#include "image/frame.h"
#include "image/image_buffer.h"
#include "image/preview_kernels.h"
#include "image/preview_pixels.h"

// Counts allocations so the per-frame path can show it allocates nothing.
namespace {
int gAllocations = 0;
}  // namespace
// GCC takes malloc inside a replaced operator new for a mismatch with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vizora {

// Parameterised tests name the kernel set instead of dumping its bytes.
void PrintTo(const PreviewKernels& kernels, std::ostream* out) { *out << kernels.name; }

namespace {

struct Frame {
  Frame(uint32_t w, uint32_t h, uint32_t seed = 1) : bytes(static_cast<size_t>(w) * h * 2) {
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    frame = CaptureFrame{w, h, kUyvy422, bytes.data()};
  }
  // One grey everywhere: luma y, neutral chroma.
  Frame& Flat(uint8_t y) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = 128, bytes[i + 1] = y, bytes[i + 2] = 128, bytes[i + 3] = y;
    }
    return *this;
  }
  int32_t Luma(int32_t x, int32_t y) const { return bytes[(static_cast<size_t>(y) * frame.width + x) * 2 + 1]; }
  const uint8_t* Pair(int32_t x, int32_t y) const {
    return &bytes[(static_cast<size_t>(y) * frame.width + (x & ~1)) * 2];
  }
  std::vector<uint8_t> bytes;
  CaptureFrame frame;
};

struct Preview {
  Preview(int32_t w, int32_t h, uint16_t fill) {
    image.Resize(w, h);
    std::fill_n(image.pixels(), static_cast<size_t>(w) * h, fill);
  }
  uint16_t At(int32_t row, int32_t column) const { return image.pixels()[row * image.width() + column]; }
  ImageBuffer image;
};

std::vector<uint8_t> Scratch(const Frame& f) { return std::vector<uint8_t>(f.bytes.size() * 3 / 4, 0x5A); }

TEST(PreviewFit, WorkedExamples) {
  // 640x480 on a 240x320 screen, "None": both ratios exactly 2.0.
  PreviewFit full = FitFrameToPreview(240, 320, 640, 480, 0, kScreenPxaFull);
  EXPECT_EQ(full.step, 2u << 16);
  EXPECT_FALSE(full.clear);
  EXPECT_EQ(full.row, 0);
  EXPECT_EQ(full.column, 0);

  PreviewFit small = FitFrameToPreview(240, 320, 640, 480, 0, kScreenPxaSmall);
  EXPECT_EQ(small.mode, kScreenPxaFull);
  EXPECT_EQ(small.fitA, 160);
  EXPECT_EQ(small.fitB, 120);
  EXPECT_EQ(small.step, 4u << 16);
  EXPECT_EQ(small.offA, 80);
  EXPECT_EQ(small.offB, 64);
  EXPECT_EQ(small.row, 80);
  EXPECT_EQ(small.column, 64);
  EXPECT_TRUE(small.clear);

  PreviewFit ordinary = FitFrameToPreview(176, 220, 320, 240, 0, kScreenFull);
  EXPECT_EQ(ordinary.a, 220);
  EXPECT_EQ(ordinary.b, 176);
  EXPECT_EQ(ordinary.fx, 95325u);
  EXPECT_EQ(ordinary.fy, 89367u);
  EXPECT_EQ(ordinary.step, 95325u);
  EXPECT_EQ(ordinary.fitA, 220);
  EXPECT_EQ(ordinary.fitB, 164);
  EXPECT_EQ(ordinary.offA, 0);
  EXPECT_EQ(ordinary.offB, 8);
  EXPECT_TRUE(ordinary.clear);
}

TEST(PreviewConversion, HalvingByTwoFillsTheScreenTurnedCounterClockwise) {
  Frame f(640, 480);
  std::vector<uint8_t> scratch = Scratch(f);
  Preview preview(240, 320, 0xBEEF);
  ConvertFrameToPreview(preview.image, f.frame, 0, kScreenPxaFull, scratch.data());
  // Decimation by 2 with the right edge on top: preview (row, column) shows frame
  // pixel (2·(319 - row), 2·column), with the chroma of its even output pixel.
  for (int32_t row : {0, 1, 160, 319}) {
    for (int32_t column : {0, 1, 2, 3, 117, 239}) {
      const int32_t x = 319 - row;
      const uint8_t* pair = f.Pair(2 * (x & ~1), 2 * column);
      EXPECT_EQ(preview.At(row, column), Rgb565FromStudio13(f.Luma(2 * x, 2 * column), pair[0], pair[2]))
          << row << "," << column;
    }
  }
}

TEST(PreviewConversion, HalfSizePictureIsCentredOnBlack) {
  Frame f(640, 480);
  f.Flat(200);
  std::vector<uint8_t> scratch = Scratch(f);
  Preview preview(240, 320, 0xBEEF);
  ConvertFrameToPreview(preview.image, f.frame, 0, kScreenPxaSmall, scratch.data());
  for (int32_t row = 0; row < 320; ++row) {
    for (int32_t column = 0; column < 240; ++column) {
      const bool inside = row >= 80 && row < 240 && column >= 64 && column < 184;
      ASSERT_EQ(preview.At(row, column), inside ? Rgb565FromStudio13(200, 128, 128) : 0) << row << "," << column;
    }
  }
}

TEST(PreviewConversion, OrdinaryFullCoversColumnsEightTo171) {
  Frame f(320, 240);
  f.Flat(90);
  Preview preview(176, 220, 0xBEEF);
  ConvertFrameToPreview(preview.image, f.frame, 0, kScreenFull, nullptr);
  for (int32_t row = 0; row < 220; ++row) {
    for (int32_t column = 0; column < 176; ++column) {
      const bool inside = column >= 8 && column <= 171;
      ASSERT_EQ(preview.At(row, column), inside ? Rgb565FromFullRange(90, 128, 128) : 0) << row << "," << column;
    }
  }
}

TEST(PreviewConversion, EachRotationPutsTheFrameCornerWhereItBelongs) {
  // A 4x4 frame on a 4x4 screen at step 1.0: the top-left frame pixel is the only
  // bright one; each rotation sends it to a different corner.
  struct Case {
    int32_t rotation, row, column;
  };
  for (const Case c : {Case{0, 3, 0}, Case{1, 0, 0}, Case{2, 0, 3}, Case{3, 3, 3}}) {
    Frame f(4, 4);
    f.Flat(0);
    f.bytes[1] = 255;
    Preview preview(4, 4, 0xBEEF);
    ConvertFrameToPreview(preview.image, f.frame, c.rotation, kScreenGray, nullptr);
    for (int32_t row = 0; row < 4; ++row) {
      for (int32_t column = 0; column < 4; ++column) {
        EXPECT_EQ(preview.At(row, column), row == c.row && column == c.column ? 0xFFFF : 0)
            << "rotation " << c.rotation << " at " << row << "," << column;
      }
    }
  }
}

TEST(PreviewConversion, DecimationPastTheScreenEdgeIsClipped) {
  // 640x470 on 240x320, "None", PXA27x "Full": the step is exactly 2.0, so 235 frame
  // rows' worth of columns go out from column 8 of a 240-wide screen.
  Frame f(640, 470);
  f.Flat(200);
  std::vector<uint8_t> scratch = Scratch(f);
  Preview preview(240, 320, 0xBEEF);
  const PreviewFit fit = FitFrameToPreview(240, 320, 640, 470, 0, kScreenPxaFull);
  ASSERT_EQ(fit.step, 2u << 16);
  ASSERT_EQ(fit.column, 8);
  ConvertFrameToPreview(preview.image, f.frame, 0, kScreenPxaFull, scratch.data());
  for (int32_t row = 0; row < 320; ++row) {
    for (int32_t column = 0; column < 240; ++column) {
      ASSERT_EQ(preview.At(row, column), column >= 8 ? Rgb565FromStudio13(200, 128, 128) : 0)
          << row << "," << column;
    }
  }
}

TEST(PreviewConversion, NothingToDrawLeavesTheScreenBlack) {
  Frame f(64, 48);
  Frame odd(63, 48);
  Frame rgb(64, 48);
  rgb.frame.format = kRgb565;
  std::vector<uint8_t> scratch = Scratch(f);
  struct Case {
    const CaptureFrame* frame;
    int32_t rotation, mode;
  };
  for (const Case c : {Case{&f.frame, 0, kScreenNull}, Case{&f.frame, 3, kScreenNull}, Case{&odd.frame, 0, kScreenFull},
                       Case{&rgb.frame, 1, kScreenFull}, Case{&f.frame, 4, kScreenFull}, Case{&f.frame, 1, 7}}) {
    Preview preview(32, 40, 0xBEEF);
    ConvertFrameToPreview(preview.image, *c.frame, c.rotation, c.mode, scratch.data());
    const uint16_t* p = preview.image.pixels();
    EXPECT_TRUE(std::all_of(p, p + 32 * 40, [](uint16_t v) { return v == 0; }))
        << "rotation " << c.rotation << " mode " << c.mode;
  }
}

TEST(PreviewConversion, GrayPixelsCarryTheLumaInEveryField) {
  Frame f(8, 4);
  for (int32_t x = 0; x < 8; ++x) f.bytes[2 * x + 1] = static_cast<uint8_t>(x * 36 + 3);
  Preview preview(8, 4, 0xBEEF);
  ConvertFrameToPreview(preview.image, f.frame, 1, kScreenGray, nullptr);
  for (int32_t x = 0; x < 8; ++x) {
    const uint16_t pixel = preview.At(0, x);
    const int32_t y = x * 36 + 3;
    EXPECT_EQ(pixel >> 11, y >> 3);
    EXPECT_EQ((pixel >> 5) & 63, y >> 2);
    EXPECT_EQ(pixel & 31, y >> 3);
  }
}

TEST(PreviewConversion, AllocatesNothingPerFrame) {
  Frame f(640, 480);
  std::vector<uint8_t> scratch = Scratch(f);
  Preview preview(480, 640, 0);
  const int before = gAllocations;
  for (int32_t mode = 0; mode <= 6; ++mode) {
    for (int32_t rotation = 0; rotation < 4; ++rotation) {
      ConvertFrameToPreview(preview.image, f.frame, rotation, mode, scratch.data());
    }
  }
  EXPECT_EQ(gAllocations, before);
}

// Every SIMD set against the reference over the whole entry: sizes odd and even, tiny
// and large, exact multiples (decimation) and not (planar path, turned in the
// conversion below 128 Ki pixels and in the resize above), every rotation and mode.
// The two previews start with different contents so a pixel one of them skips shows.
class FastConversion : public testing::TestWithParam<PreviewKernels> {};

TEST_P(FastConversion, MatchesTheReferenceByteForByte) {
  PreviewKernels reference[1];
  AvailablePreviewKernels(reference, 1);
  struct Size {
    uint32_t width, height;
  };
  const Size frames[] = {{640, 480}, {320, 240}, {176, 144}, {642, 362}, {1280, 720},
                         {2, 2},     {4, 1},     {18, 7},    {34, 17},   {100, 50}};
  const Size previews[] = {{240, 320}, {176, 220}, {480, 640}, {160, 120}, {17, 9}, {1, 1}, {2, 2}, {33, 20}};
  for (const Size fs : frames) {
    Frame f(fs.width, fs.height, fs.width * 7 + fs.height);
    std::vector<uint8_t> scratchA = Scratch(f);
    std::vector<uint8_t> scratchB = Scratch(f);
    for (const Size ps : previews) {
      for (int32_t mode = 0; mode <= 6; ++mode) {
        for (int32_t rotation = 0; rotation < 4; ++rotation) {
          Preview expected(static_cast<int32_t>(ps.width), static_cast<int32_t>(ps.height), 0x1234);
          Preview actual(static_cast<int32_t>(ps.width), static_cast<int32_t>(ps.height), 0xABCD);
          ConvertFrameToPreviewWith(reference[0], expected.image, f.frame, rotation, mode, scratchA.data());
          ConvertFrameToPreviewWith(GetParam(), actual.image, f.frame, rotation, mode, scratchB.data());
          const size_t count = static_cast<size_t>(ps.width) * ps.height;
          ASSERT_TRUE(std::equal(expected.image.pixels(), expected.image.pixels() + count, actual.image.pixels()))
              << "frame " << fs.width << "x" << fs.height << " preview " << ps.width << "x" << ps.height
              << " mode " << mode << " rotation " << rotation;
          // The working copy is not an output, but where both sets make it they must
          // agree on it. Where the copy would be unturned (from 128 Ki pixels on, or
          // "90L") the PXA27x modes may resize straight from the frame and leave it
          // unwritten; the next jobs then start level.
          const bool copyMayBeSkipped =
              GetParam().resizePacked != nullptr && (mode == kScreenPxaFull || mode == kScreenPxaSmall) &&
              (rotation == 1 || static_cast<uint64_t>(fs.width) * fs.height >= 0x20000);
          if (copyMayBeSkipped) {
            scratchB = scratchA;
          } else {
            ASSERT_EQ(scratchA, scratchB) << "frame " << fs.width << "x" << fs.height << " preview " << ps.width
                                          << "x" << ps.height << " mode " << mode << " rotation " << rotation;
          }
        }
      }
    }
  }
}

std::vector<PreviewKernels> FastSets() {
  PreviewKernels all[8];
  const int count = AvailablePreviewKernels(all, 8);
  return std::vector<PreviewKernels>(all + 1, all + count);
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, FastConversion, testing::ValuesIn(FastSets()),
                         [](const testing::TestParamInfo<PreviewKernels>& info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FastConversion);

}  // namespace
}  // namespace vizora

// Random parameter records, objects on two threads, and the fast kernels against
// the reference path on whole streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "tests/encoder/encoder_test_support.h"

namespace ovlenc_test {
namespace {

// Bytes in one input picture of the given kind. Kinds 1 and 2 round their halved chroma dimensions
// down, so kind 1 at 17x9 needs 153 + 2 * 8 * 4 = 217 bytes. The cast comes before the
// multiplication so that large pictures do not overflow int.
size_t InputSize(int kind, int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * height;
  switch (kind) {
    case 1: return pixels + 2 * static_cast<size_t>(width / 2) * (height / 2);
    case 2: return pixels + 2 * static_cast<size_t>(width / 2) * height;
    case 4: return pixels;
    case 7: case 8: case 9: return 2 * pixels;
    default: return 3 * pixels;
  }
}

// The fixed seed makes every run draw the same records, so a failing record number can be
// reproduced. Adding or removing a draw shifts all records after it.
TEST(RandomRecords, AcceptedRecordsEncodeWithinTheirEstimate) {
  std::mt19937 random(2024);
  // A value listed twice is drawn twice as often: precision {8, 8, 12, 0} gives 8 about half the
  // time.
  auto pick = [&](std::initializer_list<int> values) {
    return *(values.begin() + random() % values.size());
  };
  auto small = [&](int limit) { return static_cast<int>(random() % limit) + 1; };
  // Entries run from 0 to 299, so the table holds values on both sides of what fits in a byte.
  uint16_t customTable[64];
  for (uint16_t& v : customTable) v = static_cast<uint16_t>(random() % 300);

  int accepted = 0;
  for (int i = 0; i < 300; ++i) {
    JpegEncoderParams p{};
    // About one record in eight takes a width from the extreme list; the others stay within 1 to
    // 70, small enough to encode quickly.
    p.width = random() % 8 ? small(70) : pick({0, -1, -64, 65535, 65536, 40000, INT32_MIN, INT32_MAX});
    p.height = random() % 8 ? small(50) : pick({0, -3, 65535, 30000, INT32_MAX});
    p.precision = pick({8, 8, 12, 0});
    p.inputKind = random() % 10 ? small(10) : pick({0, 11, -1, 255});
    // Runs from -10 to 109, past both ends of the range 1 to 100.
    p.quality = static_cast<int>(random() % 120) - 10;
    p.codingMode = random() % 8 ? small(2) : pick({0, 3, -1});
    p.adaptiveQuantisation = static_cast<int>(random() % 3);
    p.thumbnailEnable = pick({0, 1, 1, 2});
    p.thumbnailType = random() % 6 ? small(2) : pick({0, 3, -2});
    p.thumbnailWidth = random() % 6 ? small(40) : pick({0, -2, 256, 1 << 20, INT32_MIN});
    p.thumbnailHeight = random() % 6 ? small(40) : pick({0, -4, 300, 1 << 20});
    p.customLumaTableFlag = static_cast<int>(random() % 3);
    // Drawn independently of the flag, so a set flag also meets a null table.
    p.customLumaTable = random() % 2 ? customTable : nullptr;
    p.customChromaTableFlag = static_cast<int>(random() % 3);
    p.customChromaTable = random() % 2 ? customTable : nullptr;

    JpegEncoder* encoder = nullptr;
    const int32_t created = Factory()(&encoder, &p);
    ASSERT_TRUE(created == 0 || created == OVLENC_ERROR_KIND || created == OVLENC_ERROR_CODING_MODE ||
                created == OVLENC_ERROR_SIZE)
        << created;
    if (created != 0) continue;
    int32_t estimate = 0;
    encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &estimate);
    encoder->Destroy(encoder);
    // Too large to encode here; the factory took it, which is all this test checks.
    if (static_cast<int64_t>(p.width) * p.height > 4'000'000) continue;
    // Counts only records that go on to be encoded, not those dropped for their size.
    ++accepted;
    std::vector<uint8_t> input(InputSize(p.inputKind, p.width, p.height));
    for (uint8_t& v : input) v = static_cast<uint8_t>(random());
    const EncodeResult r = EncodeOnce(p, input);
    // Random bytes compress badly, so running out of output is a legitimate result here; the guard
    // must be intact in that case too.
    ASSERT_TRUE(r.encoded == 0 || r.encoded == OVLENC_ERROR_OUTPUT_FULL);
    EXPECT_TRUE(r.guardIntact);
    // libjpeg-turbo stops at 65500 pixels per side; such streams are not decoded.
    if (r.encoded == 0 && p.width <= 65500 && p.height <= 65500) {
      EXPECT_LE(r.stream.size(), static_cast<size_t>(r.estimate));
      const Decoded d = Decode(r.stream);
      EXPECT_TRUE(d.ok) << d.error << " record " << i;
    }
  }
  // Without a minimum, a factory that refused nearly everything would let the loop pass having
  // checked almost nothing.
  EXPECT_GT(accepted, 30);
}

TEST(Threads, ObjectsOnTwoThreadsCodeAsOnOne) {
  const TestPicture picture = MakePicture(OVLENC_INPUT_RGB24, 96, 64);
  const JpegEncoderParams baseline = Params(OVLENC_INPUT_RGB24, 96, 64);
  JpegEncoderParams progressive = Params(OVLENC_INPUT_RGB24, 96, 64, 80, OVLENC_PROGRESSIVE);
  progressive.adaptiveQuantisation = 1;
  // Coded one after the other before any thread starts, as the yardstick for the parallel runs.
  const std::vector<uint8_t> expected[2] = {EncodeOnce(baseline, picture.input).stream,
                                            EncodeOnce(progressive, picture.input).stream};
  std::vector<uint8_t> results[2][3];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    // The loop variable t is captured by value because it changes while the threads run. Each
    // thread writes only its own row of results, and both only read the picture and parameters, so
    // no lock is needed.
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < 3; ++i) results[t][i] = EncodeOnce(t ? progressive : baseline, picture.input).stream;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[t][i], expected[t]);
}

TEST(Kernels, FastPathWritesTheReferenceStreams) {
  int compared = 0;
  const int sizes[][2] = {{1, 1}, {17, 9}, {33, 31}, {100, 50}, {640, 480}};
  for (int kind = 1; kind <= 10; ++kind) {
    for (const auto& size : sizes) {
      int w = size[0], h = size[1];
      // Adjusts the local copies to a size the kind can take; the sizes table itself is const.
      FitSize(kind, &w, &h);
      const TestPicture picture = MakePicture(kind, w, h, static_cast<uint32_t>(kind));
      for (int mode = 1; mode <= 2; ++mode) {
        JpegEncoderParams p = Params(kind, w, h, 60 + 7 * kind, mode);
        // Within each kind one mode quantises adaptively and the other does not: kind 1 does so in
        // mode 2, kind 2 in mode 1.
        p.adaptiveQuantisation = (kind + mode) % 2;
        if (w >= 100) {
          p.thumbnailEnable = 1;
          p.thumbnailType = 2;
          p.thumbnailWidth = 24;
          p.thumbnailHeight = 16;
        }
        // The variable belongs to the whole process and must be gone before the second encode, or
        // both streams would come from the same path and the comparison would prove nothing.
        setenv("OVLENC_FORCE_REFERENCE", "1", 1);
        const EncodeResult reference = EncodeOnce(p, picture.input);
        unsetenv("OVLENC_FORCE_REFERENCE");
        const EncodeResult fast = EncodeOnce(p, picture.input);
        ASSERT_EQ(reference.encoded, 0);
        ASSERT_EQ(fast.stream, reference.stream) << "kind " << kind << " " << w << "x" << h << " mode " << mode;
        ++compared;
      }
    }
  }
  // 10 kinds * 5 sizes * 2 modes.
  EXPECT_EQ(compared, 100);
}

}  // namespace
}  // namespace ovlenc_test

/*
 * Saves pictures as BMP and JPEG files, reads them back and checks headers, pixels, messages and
 * what is left in the folder. The BMP tests call WriteBmp directly on planar data, while the photo
 * tests go through Take, which configures the JPEG front end, sizes the work buffer and hands a
 * packed frame to SavePhoto. SavePhoto gets its file name from writer_.nameFile; the default one
 * fills mediaFile_, so MediaFilePath is meaningful only after a Take. Tests swap nameFile, the
 * encoder factory or the built-in encoder to steer where a photo goes and who codes it.
 */
#include "media/photo_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/storage.h"
#include "core/model/settings_table.h"
#include "media/builtin_encoder.h"
#include "media/jpeg_front_end.h"
#include "packed_frames.h"
#include "tests/app/temporary_home.h"
#include "tests/support/filling_volume.h"
#include "tests/encoder/encoder_test_support.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as empty, so the size checks of the callers
// also catch a photo that was never written.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
  // by 24 would not fit a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

struct Bgr {
  int blue, green, red;
  bool operator==(const Bgr&) const = default;
};
// Lets a failed comparison print the colours by name.
std::ostream& operator<<(std::ostream& out, const Bgr& c) {
  return out << "(b " << c.blue << ", g " << c.green << ", r " << c.red << ")";
}

// Pixel (x, y) of the picture, y counted from the top, in a bottom-up BMP file.
Bgr PixelOf(const std::vector<uint8_t>& bmp, int x, int y) {
  const int width = static_cast<int>(Le32(bmp, 18));
  const int height = static_cast<int>(Le32(bmp, 22));
  // Rows are padded to a multiple of four bytes: width 10 gives 30, rounded up to 32. The top
  // picture row is stored last, so in a picture of height 4 row 0 starts at 54 + 3 * 32 = 150.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t at = 54 + static_cast<size_t>(height - 1 - y) * row + 3 * static_cast<size_t>(x);
  return {bmp[at], bmp[at + 1], bmp[at + 2]};
}

class BmpFiles : public ::testing::Test {
 protected:
  testing::TemporaryHome home_;
  std::string path_ = home_.path() + "/picture.bmp";
};

TEST_F(BmpFiles, HeadersRowsAndColours) {
  constexpr int kWidth = 10, kHeight = 4;
  // 40 luma bytes, then Cb and Cr with 5 x 2 samples each, 60 bytes in all. Starting at 128 keeps
  // the chroma neutral wherever the test does not change it.
  std::vector<uint8_t> planar(kWidth * kHeight + 2 * 5 * 2, 128);
  for (int y = 0; y < kHeight; ++y) {
    // Rows differ by 20 and hold only ten values each, so no two pixels share a luma and a
    // misplaced one shows.
    for (int x = 0; x < kWidth; ++x) planar[static_cast<size_t>(y * kWidth + x)] = static_cast<uint8_t>(20 * y + x + 1);
  }
  planar[0] = 255;  // Y 255 on neutral chroma: white
  // Chroma sample 1 of the top chroma row, Cr 255, covers pixels 2..3 of rows 0..1.
  for (int y : {0, 1}) planar[static_cast<size_t>(y * kWidth + 2)] = planar[static_cast<size_t>(y * kWidth + 3)] = 0;
  // Skips the 40 luma bytes and the 10 of Cb; index 1 is then the second Cr sample of the top row.
  planar[kWidth * kHeight + 10 + 1] = 255;

  ASSERT_TRUE(WriteBmp(path_, planar.data(), kWidth, kHeight));
  const std::vector<uint8_t> bmp = ReadFile(path_);
  ASSERT_EQ(bmp.size(), 54u + kHeight * 32u) << "rows of 30 pixel bytes padded to 32";
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  const std::pair<size_t, uint32_t> fields32[] = {{2, 54 + kHeight * 32}, {6, 0}, {10, 54}, {14, 40}, {18, kWidth},
                                                  {22, kHeight}, {30, 0}, {34, kHeight * 32}, {38, 3780},
                                                  {42, 3780}, {46, 0}, {50, 0}};
  for (const auto& [offset, value] : fields32) EXPECT_EQ(Le32(bmp, offset), value) << "offset " << offset;
  EXPECT_EQ(Le16(bmp, 26), 1);
  EXPECT_EQ(Le16(bmp, 28), 24);

  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      const int luma = planar[static_cast<size_t>(y * kWidth + x)];
      const bool red = (x == 2 || x == 3) && y < 2;
      // Red 178 = (359 * 127) >> 8; green -91 clamped to 0.
      const Bgr expected = red ? Bgr{0, 0, 178} : Bgr{luma, luma, luma};
      EXPECT_EQ(PixelOf(bmp, x, y), expected);
    }
    // Bytes 30 and 31 of each 32-byte row in the file must be zero and not leftovers of a buffer.
    const size_t padding = 54 + static_cast<size_t>(y) * 32 + 30;
    EXPECT_EQ(bmp[padding], 0);
    EXPECT_EQ(bmp[padding + 1], 0);
  }
  EXPECT_EQ(PixelOf(bmp, 0, 0), (Bgr{255, 255, 255}));
}

TEST_F(BmpFiles, OddSizesShareTheLastChromaSamples) {
  constexpr int kWidth = 5, kHeight = 3;
  // Planes of exactly the 4:2:0 size: Y 5x3, Cb and Cr 2x1.
  std::vector<uint8_t> planar(15 + 2 + 2, 0);
  planar[15] = planar[16] = 128;                 // Cb
  planar[17] = 128;                              // Cr of columns 0-1
  planar[18] = 255;                              // Cr of columns 2-3, and of the odd column 4
  ASSERT_TRUE(WriteBmp(path_, planar.data(), kWidth, kHeight));
  const std::vector<uint8_t> bmp = ReadFile(path_);
  ASSERT_EQ(bmp.size(), 54u + 3 * 16u);
  // Column 4 and row 2 would need chroma column 2 and row 1, which do not exist in planes of 2 x
  // 1, so the last samples serve them too. Luma is 0 throughout: Cr 255 gives red 178, and the
  // neutral Cr of columns 0 and 1 gives black.
  EXPECT_EQ(PixelOf(bmp, 4, 2), (Bgr{0, 0, 178}));
  EXPECT_EQ(PixelOf(bmp, 1, 2), (Bgr{0, 0, 0}));
}

class SavedPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    ScanStorage(storage_, settings_);
    settings_.PhotoSaveTo.current = 0;  // the temporary home, whatever is mounted
    settings_.ShutterSound.current = 1;  // "Sound Off"
    settings_.CaptureMode.current = kModePhoto;
    // Stores the generated name in mediaFile_, from which the tests later learn where the photo
    // went.
    writer_.nameFile = [this] { return MakeMediaFileName(settings_, storage_, 0, mediaFile_); };
    jpeg_.factory = ovlenc_test::Factory();
  }

  // Takes a photo of a packed frame in the given format (index of the photo format list).
  bool Take(int32_t formatIndex, int width, int height, int32_t orientation, std::vector<uint8_t>& frame) {
    settings_.PhotoFormat.current = formatIndex;
    const int32_t quality = formatIndex == 0 ? 0 : 85;
    if (ConfigureJpeg(jpeg_, width, height, quality, kSampling420, 1, 1, orientation) != 1) return false;
    work_.Resize(width, height);
    // The descriptor points into the caller's frame without copying it, so the frame has to live
    // until SavePhoto returns.
    CaptureFrame descriptor{static_cast<uint32_t>(width), static_cast<uint32_t>(height), kUyvy422, frame.data()};
    return SavePhoto(writer_, work_, descriptor);
  }
  std::string MediaFilePath() const { return mediaFile_.path(); }

  testing::TemporaryHome home_;
  SettingsTable settings_;
  StorageList storage_;
  MediaFile mediaFile_;
  JpegFrontEnd jpeg_;
  // Holds pointers to settings_ and jpeg_, which are therefore declared above it.
  PhotoWriter writer_{&settings_, &jpeg_, {}, nullptr};
  ImageBuffer work_;
};

TEST_F(SavedPhotos, JpegPhotosHoldTheDecodableStream) {
  std::vector<uint8_t> frame = testing::MakePackedFrame(64, 48);
  ASSERT_TRUE(Take(2, 64, 48, 0, frame));
  const std::string path = MediaFilePath();
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(home_.path() + "/Pictures"));
  EXPECT_EQ(fs::path(path).extension(), ".jpg");
  const ovlenc_test::Decoded decoded = ovlenc_test::Decode(ReadFile(path));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(decoded.height, 48);
}

TEST_F(SavedPhotos, TurnedBmpPhotosAreWrittenAsTurned) {
  constexpr int kWidth = 640, kHeight = 480;
  std::vector<uint8_t> frame = testing::MakePackedFrame(kWidth, kHeight);
  // Even offsets hold Cb and Cr, odd ones Y.
  for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 128;  // grey: the BMP shows Y as it is
  // Computed before Take, which receives the frame as writable.
  const testing::Plane turned = testing::Turned(testing::LumaOf(frame, kWidth, kHeight), 1);

  ASSERT_TRUE(Take(0, kWidth, kHeight, 1, frame));
  const std::string path = MediaFilePath();
  EXPECT_EQ(fs::path(path).extension(), ".bmp");
  const std::vector<uint8_t> bmp = ReadFile(path);
  // A turned row has 480 * 3 = 1440 bytes, already a multiple of four, so no padding is added.
  ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 3u);
  EXPECT_EQ(Le32(bmp, 18), 480u);
  EXPECT_EQ(Le32(bmp, 22), 640u);
  EXPECT_EQ(Le16(bmp, 28), 24);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{479, 0}, std::pair{0, 639}, std::pair{123, 456}}) {
    const int luma = turned.at(x, y);
    EXPECT_EQ(PixelOf(bmp, x, y), (Bgr{luma, luma, luma})) << x << "," << y;
  }
}

TEST_F(SavedPhotos, AFailedSaveSaysWhyOnceAndReportsFailure) {
  // The picture folder is a file: nothing can be created in it.
  std::ofstream(home_.path() + "/Pictures") << "in the way";
  for (int32_t format : {2, 0}) {
    SCOPED_TRACE(format);
    std::vector<uint8_t> frame = testing::MakePackedFrame(64, 48);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Take(format, 64, 48, 0, frame));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Comparing the whole output also proves that the message appears just once.
    EXPECT_EQ(printed, "vizora: cannot create " + MediaFilePath() + ": Not a directory\n");
  }
}

// The volume fills up while a photo is written, at every place of the file in turn:
// the photo is there whole or not at all (no half photo under its name, nothing left
// beside it), and a failure is reported and printed once with its cause, which sends
// the photo flow back to the live picture without the choices.
TEST_F(SavedPhotos, AVolumeThatFillsUpLeavesNoHalfPhoto) {
  BuiltinJpegEncoder builtin;
  CreateBuiltinEncoder(builtin);
  const struct {
    const char* name;
    int32_t format;  // index of the photo format list
    BuiltinJpegEncoder* encoder;
  } kinds[] = {{"BMP", 0, nullptr}, {"JPEG by Ovlenc", 2, nullptr}, {"JPEG by the built-in encoder", 2, &builtin}};
  // The loop over the fill points replaces nameFile, so the original is kept and put back before
  // the next kind is saved without a limit.
  const auto intoHome = writer_.nameFile;
  for (const auto& kind : kinds) {
    jpeg_.settings.builtin = kind.encoder;
    writer_.nameFile = intoHome;
    std::vector<uint8_t> frame = testing::MakePackedFrame(640, 480);
    ASSERT_TRUE(Take(kind.format, 640, 480, 0, frame)) << kind.name;
    // The unlimited photo supplies both the size that places the fill points and the bytes a photo
    // that fits must equal.
    const std::vector<uint8_t> whole = ReadFile(MediaFilePath());
    const uint64_t size = whole.size();
    // Each range bounds where the volume may run full, and fillPoint tells the place in use. A BMP
    // here has 54 + 640 * 480 * 3 = 921654 bytes, so "a quarter in" lies between 115206 and
    // 345620.
    const struct {
      const char* name;
      testing::FillRange range;
    } points[] = {{"nothing fits", {0, 0}},
                  {"inside the header", {1, 53}},
                  {"a quarter in", {size / 8, 3 * size / 8}},
                  {"half-way", {3 * size / 8, 5 * size / 8}},
                  {"three quarters in", {5 * size / 8, 7 * size / 8}},
                  {"one byte short", {size - 1, size - 1}},
                  {"fits exactly", {size, size}},
                  {"room to spare", {size, size + 8191}}};
    for (const auto& point : points) {
      const std::string what = std::string(kind.name) + ", " + point.name;
      SCOPED_TRACE(what);
      testing::FillingVolume volume({&point.range, 1}, what);
      ASSERT_TRUE(volume.ready());
      const std::string path = volume.folder() + (kind.format == 0 ? "/photo.bmp" : "/photo.jpg");
      // Captures the path by value, because nameFile outlives this pass of the loop.
      writer_.nameFile = [path] { return path; };
      frame = testing::MakePackedFrame(640, 480);
      // The limit is armed only around Take, so preparing the frame and reading the result are not
      // affected by it.
      volume.Arm();
      const bool saved = Take(kind.format, 640, 480, 0, frame);
      const std::string printed = volume.Disarm();

      // A fill point equal to the size still holds the whole photo; one byte less must fail.
      const bool fits = size <= volume.fillPoint();
      EXPECT_EQ(saved, fits) << "fill point " << volume.fillPoint() << " of " << size;
      std::vector<std::string> left;
      // Lists the whole folder and not just the photo's name, so a temporary file left beside it
      // would be found.
      for (const auto& entry : fs::directory_iterator(volume.folder())) left.push_back(entry.path().string());
      if (fits) {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(left, std::vector<std::string>{path});
        // Compares inside EXPECT_TRUE so that a mismatch does not print the bytes of both files.
        EXPECT_TRUE(ReadFile(path) == whole) << "the photo is the one written without a limit";
      } else {
        EXPECT_EQ(printed, "vizora: cannot write " + path + ": " + std::strerror(volume.fullError()) + "\n");
        EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left[0]);
      }
    }
  }
}

// An encoder library that fails, or says it succeeded with an empty stream: the photo
// is reported as not written, and no file is left behind.
struct FailingEncoder {
  // Static because the encoder table takes plain functions, which carry no state of their own.
  // Each case sets both values before its Take.
  static inline int32_t result = 0;
  static inline uint32_t length = 0;
  // Reports the chosen length but writes nothing to the output buffer.
  static int32_t Encode(JpegEncoder*, const void*, void*, uint32_t* written) {
    *written = length;
    return result;
  }
  static int32_t Estimate(JpegEncoder*, int32_t, int32_t* value) {
    *value = 1 << 20;
    return 0;
  }
  // Frees what Factory allocated with new.
  static int32_t Destroy(JpegEncoder* encoder) {
    delete encoder;
    return 0;
  }
  static int32_t Factory(JpegEncoder** encoder, const JpegEncoderParams*) {
    *encoder = new JpegEncoder{&Encode, nullptr, &Estimate, &Destroy};
    return 0;
  }
};

TEST_F(SavedPhotos, AnEncoderThatFailsWritesNoPhoto) {
  jpeg_.factory = &FailingEncoder::Factory;
  const struct {
    const char* name;
    int32_t result;
    uint32_t length;
  } cases[] = {{"an error", OVLENC_ERROR_OUTPUT_FULL, 0}, {"an error with a length", -2, 100}, {"no stream", 0, 0}};
  // The second case reports 100 bytes along with an error, so the length must not outweigh the
  // result; the third succeeds with 0 bytes, so the result alone is not enough either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingEncoder::result = c.result;
    FailingEncoder::length = c.length;
    std::vector<uint8_t> frame = testing::MakePackedFrame(64, 48);
    EXPECT_FALSE(Take(2, 64, 48, 0, frame));
    EXPECT_FALSE(fs::exists(MediaFilePath())) << MediaFilePath();
  }
}

}  // namespace
}  // namespace vizora

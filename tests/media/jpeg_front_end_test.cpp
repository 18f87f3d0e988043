/*
 * Drives ConfigureJpeg, EncodeFrame, ReleaseJpeg and PrepareJpegFromSettings with three kinds of
 * encoder: a counting fake, the built-in one, and the one made by the test support's factory. A
 * test first configures, which stores the derived values in the settings and creates or keeps an
 * encoder, and then encodes a packed frame from those settings. The fake keeps its counters and
 * last parameters in static members shared by the tests, so they must be reset before a test
 * relies on them. Streams are decoded again and compared with the source picture, turned and
 * scaled the same way.
 */
#include "media/jpeg_front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/model/settings_table.h"
#include "media/planar_picture.h"
#include "packed_frames.h"
#include "tests/encoder/encoder_test_support.h"

namespace vizora {
namespace {

// A factory that records what it was asked for and hands out objects whose
// destruction is counted.
struct FakeLibrary {
  // The library is reached through plain function pointers that carry no context, so the fake has
  // to keep its state in statics. They outlive a test, and so does a failure code left in them.
  static inline int factoryCalls = 0;
  static inline int destroyCalls = 0;
  // Any value but 0 makes Factory return it and leave the caller's encoder pointer unwritten.
  static inline int32_t failWith = 0;
  static inline JpegEncoderParams lastParams{};
  static inline int32_t propertyAsked = 0;

  static int32_t GetProperty(JpegEncoder*, int32_t id, int32_t* value) {
    propertyAsked = id;
    *value = 4096;
    return 0;
  }
  // Balances the new in Factory: the fake encoder is freed here, so the code under test must not
  // delete it itself.
  static int32_t Destroy(JpegEncoder* encoder) {
    ++destroyCalls;
    delete encoder;
    return 0;
  }
  static int32_t Factory(JpegEncoder** encoder, const JpegEncoderParams* params) {
    // Counted before the failure check, so refused attempts show up in the count too. The
    // parameters are copied by value because the tests read them after the call has returned.
    ++factoryCalls;
    lastParams = *params;
    if (failWith != 0) return failWith;
    *encoder = new JpegEncoder{nullptr, nullptr, &GetProperty, &Destroy};
    return 0;
  }
  static void Reset() {
    factoryCalls = destroyCalls = 0;
    failWith = 0;
    lastParams = {};
    propertyAsked = 0;
  }
};

class JpegFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeLibrary::Reset();
    jpeg_.factory = &FakeLibrary::Factory;
  }

  JpegFrontEnd jpeg_;
  // A reference, not a copy: it shows what the latest call stored. It is bound to a member of
  // jpeg_ and so has to be declared after it.
  const JpegSettings& configured_ = jpeg_.settings;
};

TEST_F(JpegFrontEndTest, TheEncoderIsGivenThePictureAsTurned) {
  struct Case {
    int32_t sampling, orientation;
    int32_t kind, width, height;
  };
  // Orientations 1 and 3 are quarter turns: 640x480 becomes 480x640, and 4:2:2 is asked for as
  // kind 1, the same as 4:2:0. A half turn (2) keeps both the sides and kind 2, and grey stays
  // kind 4 however it is turned.
  const Case cases[] = {
      {kSampling422, 0, 2, 640, 480}, {kSampling422, 1, 1, 480, 640}, {kSampling422, 2, 2, 640, 480},
      {kSampling422, 3, 1, 480, 640}, {kSamplingGrey, 1, 4, 480, 640}, {kSampling420, 3, 1, 480, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sampling " << c.sampling << " orientation " << c.orientation);
    ASSERT_EQ(ConfigureJpeg(jpeg_, 640, 480, 85, c.sampling, 1, 1, c.orientation), 1);
    const JpegEncoderParams& p = FakeLibrary::lastParams;
    EXPECT_EQ(p.inputKind, c.kind);
    // The settings hold the sampling after the turn was taken into account, not the one passed in,
    // so later steps need not work it out again.
    EXPECT_EQ(configured_.sampling, c.kind);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.quality, 85);
    EXPECT_EQ(p.precision, 8);
    EXPECT_EQ(p.codingMode, OVLENC_BASELINE);
    EXPECT_EQ(p.adaptiveQuantisation, 0);
    EXPECT_EQ(p.thumbnailEnable, 0);
    EXPECT_EQ(p.thumbnailType, 1);
    EXPECT_EQ(p.thumbnailWidth, 160);
    EXPECT_EQ(p.thumbnailHeight, 120);
    EXPECT_EQ(p.customLumaTableFlag, 0);
    EXPECT_EQ(p.customLumaTable, nullptr);
    EXPECT_EQ(p.customChromaTableFlag, 0);
    EXPECT_EQ(p.customChromaTable, nullptr);
    EXPECT_EQ(p.reserved, 1);
    EXPECT_EQ(FakeLibrary::propertyAsked, OVLENC_PROPERTY_SIZE_ESTIMATE);
  }
}

TEST_F(JpegFrontEndTest, KeepsTheEncoderWhileTheValuesStayAndReplacesItWhenTheyChange) {
  ASSERT_EQ(ConfigureJpeg(jpeg_, 320, 240, 75, kSampling420, 1, 1, 0), 1);
  JpegEncoder* first = configured_.external;
  ASSERT_NE(first, nullptr);
  // Scaling happens before the encoder sees the picture, so going from 1 to 2 must store the new
  // scale yet leave the same object in place.
  ASSERT_EQ(ConfigureJpeg(jpeg_, 320, 240, 75, kSampling420, 2, 2, 0), 1) << "scale alone needs no new encoder";
  EXPECT_EQ(configured_.external, first);
  EXPECT_EQ(FakeLibrary::factoryCalls, 1);
  EXPECT_EQ(FakeLibrary::destroyCalls, 0);
  EXPECT_EQ(configured_.scaleX, 2);

  // Quality 75 to 90 changes what the encoder was created with, so a second object is made and the
  // first destroyed: 2 created, 1 destroyed.
  ASSERT_EQ(ConfigureJpeg(jpeg_, 320, 240, 90, kSampling420, 1, 1, 0), 1);
  EXPECT_EQ(FakeLibrary::factoryCalls, 2);
  EXPECT_EQ(FakeLibrary::destroyCalls, 1);

  // BMP needs no encoder and keeps the one there is.
  ASSERT_EQ(ConfigureJpeg(jpeg_, 320, 240, 0, kSampling422, 1, 1, 0), 1);
  // Quality 0 stands for BMP. The 4:2:2 passed with it does not reach the settings, which read
  // 4:2:0, the layout BMP photos are repacked to.
  EXPECT_EQ(configured_.sampling, kSampling420);
  EXPECT_NE(configured_.external, nullptr);
  EXPECT_EQ(FakeLibrary::factoryCalls, 2);
  EXPECT_EQ(FakeLibrary::destroyCalls, 1);

  // Creations and destructions now match, 2 and 2, and the pointer is cleared so that nothing can
  // use or destroy the object again.
  ReleaseJpeg(jpeg_);
  EXPECT_EQ(FakeLibrary::destroyCalls, 2);
  EXPECT_EQ(configured_.external, nullptr);
}

TEST_F(JpegFrontEndTest, AFailedFactoryIsTriedAgainByTheNextAction) {
  FakeLibrary::failWith = OVLENC_ERROR_SIZE;
  EXPECT_EQ(ConfigureJpeg(jpeg_, 320, 240, 75, kSampling420, 1, 1, 0), 0);
  // The values equal those of the failed call. If unchanged values alone meant ready, this call
  // would return 1 without an encoder; the count of 2 shows that the factory was really asked
  // again.
  EXPECT_EQ(ConfigureJpeg(jpeg_, 320, 240, 75, kSampling420, 1, 1, 0), 0) << "no encoder, so not ready";
  EXPECT_EQ(FakeLibrary::factoryCalls, 2);
  FakeLibrary::failWith = 0;
  EXPECT_EQ(ConfigureJpeg(jpeg_, 320, 240, 75, kSampling420, 1, 1, 0), 1);
  EXPECT_NE(configured_.external, nullptr);

  jpeg_.factory = nullptr;
  // The new size rules out the existing encoder, and without a factory there is none to replace
  // it. Keeping the old one would code 160x120 pictures with an object made for 320x240.
  EXPECT_EQ(ConfigureJpeg(jpeg_, 160, 120, 75, kSampling420, 1, 1, 0), 0);
  EXPECT_EQ(configured_.external, nullptr) << "the old object is not kept for other values";
}

TEST_F(JpegFrontEndTest, TheBuiltInEncoderLeavesBmpPhotosToTheRepacking) {
  BuiltinJpegEncoder builtin;
  // CreateBuiltinEncoder is not called here: at quality 0 the frame is repacked and no stream is
  // coded.
  jpeg_.settings.builtin = &builtin;
  ASSERT_EQ(ConfigureJpeg(jpeg_, 16, 8, 0, kSampling422, 1, 1, 0), 1);
  EXPECT_EQ(FakeLibrary::factoryCalls, 0);

  std::vector<uint8_t> frame = testing::MakePackedFrame(16, 8);
  // The expected planes come from a copy, so they stay right even if encoding works inside the
  // frame buffer.
  const std::vector<uint8_t> original = frame;
  CaptureFrame descriptor{16, 8, kUyvy422, frame.data()};
  // Room for exactly the 4:2:0 planes: 128 bytes of luma and twice 32 of chroma, 192 in all.
  std::vector<uint8_t> output(16 * 8 * 3 / 2);
  // A repacked photo is reported as 1, which means success and is not a length in bytes.
  EXPECT_EQ(EncodeFrame(jpeg_, output.data(), output.size(), descriptor, true), 1u);
  EXPECT_EQ(testing::PlaneAt(output, 0, 16, 8), testing::LumaOf(original, 16, 8));
  const testing::Plane cr = testing::ChromaOf(original, 16, 8, 2, true);
  // Offset 160 skips the luma and the first chroma plane. The plane found there is compared with
  // byte 2 of the four-byte UYVY groups, which is Cr.
  EXPECT_EQ(testing::PlaneAt(output, 128 + 32, 8, 4), cr) << "4:2:0 planes";

  EXPECT_EQ(EncodeFrame(jpeg_, output.data(), output.size() - 1, descriptor, true), 0u) << "planes do not fit";
  descriptor.height = 7;
  EXPECT_EQ(EncodeFrame(jpeg_, output.data(), output.size(), descriptor, true), 0u) << "frame smaller than configured";
}

TEST_F(JpegFrontEndTest, TheBuiltInEncoderIsSetUpOnEveryCallAndCodesTheFrame) {
  BuiltinJpegEncoder builtin;
  CreateBuiltinEncoder(builtin);
  jpeg_.settings.builtin = &builtin;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(ConfigureJpeg(jpeg_, 64, 48, 85, kSampling422, 2, 2, 1), 1);
    // The built-in encoder is given the unturned 64x48 along with the orientation, whereas the
    // library is given sides already swapped.
    EXPECT_EQ(builtin.width, 64);
    EXPECT_EQ(builtin.height, 48);
    EXPECT_EQ(builtin.scaleX, 2);
    EXPECT_EQ(builtin.sampling, 1u) << "a quarter turn is coded 4:2:0";
    EXPECT_EQ(builtin.orientation, 1u);
    EXPECT_EQ(builtin.headerLength, 0) << "the next picture writes the header";

    // With scale 2 the frame must be twice the configured 64x48 in both directions.
    std::vector<uint8_t> frame = testing::MakePackedFrame(128, 96);
    CaptureFrame descriptor{128, 96, kUyvy422, frame.data()};
    std::vector<uint8_t> output(BuiltinStreamCapacity(64, 48));
    const uint32_t length = EncodeFrame(jpeg_, output.data(), output.size(), descriptor, true);
    // More than 1, because 1 is the answer for a repacked BMP photo and would not prove that a
    // stream was written.
    ASSERT_GT(length, 1u);
    const ovlenc_test::Decoded decoded = ovlenc_test::Decode(output.data(), length);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 48);
    EXPECT_EQ(decoded.height, 64);
  }
  EXPECT_EQ(FakeLibrary::factoryCalls, 0);
}

TEST_F(JpegFrontEndTest, PreparesFromTheModeFormatQualityAndTurn) {
  SettingsTable settings;
  struct Case {
    const char* name;
    // Photo and interval modes read the photo format and quality, video and webcam the video ones;
    // the unused columns often hold other values to expose a mix-up. In these rows the turn is
    // orientation minus rotation, modulo 4: 0 and 3 give 1, 3 and 2 give 1.
    int32_t mode, photoFormat, videoFormat, photoQuality, videoQuality, orientation, rotation;
    int32_t quality, sampling, turn;
  };
  // Indices into the item lists: photo formats BMP, 422, 420, Gray; video formats
  // 422, 420, Gray; qualities 25 ... 100.
  const Case cases[] = {
      {"photo 422 portrait", kModePhoto, 1, 0, 7, 0, 1, 0, 85, kSampling420, 1},
      {"landscape L rotated 90R", kModePhoto, 2, 0, 9, 0, 0, 3, 100, kSampling420, 1},
      {"interval grey", kModeInterval, 3, 0, 0, 9, 2, 1, 25, kSamplingGrey, 1},
      {"bmp photo", kModePhoto, 0, 0, 7, 0, 0, 0, 0, kSampling420, 0},
      {"video 422", kModeVideo, 0, 0, 0, 5, 2, 0, 75, kSampling422, 2},
      {"webcam grey", kModeWebcam, 0, 2, 0, 4, 3, 2, 65, kSamplingGrey, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the encoder of the row before, so that a row does not start with one that might be
    // kept.
    ReleaseJpeg(jpeg_);
    settings.CaptureMode.current = c.mode;
    settings.PhotoFormat.current = c.photoFormat;
    settings.VideoFormat.current = c.videoFormat;
    settings.PhotoQuality.current = c.photoQuality;
    settings.VideoQuality.current = c.videoQuality;
    settings.Orientation.current = c.orientation;
    settings.Rotation.current = c.rotation;
    EXPECT_EQ(PrepareJpegFromSettings(jpeg_, settings, CaptureGeometry{}), 1);
    EXPECT_EQ(configured_.quality, c.quality);
    EXPECT_EQ(configured_.sampling, c.sampling);
    EXPECT_EQ(configured_.orientation, c.turn);
    EXPECT_EQ(configured_.scaleX, 1);
    EXPECT_EQ(configured_.scaleY, 1);
  }
}

// With the shipped encoder library: the stream decodes to the picture, turned.
class EncodeWithLibrary : public JpegFrontEndTest {
 protected:
  // Replaces the base SetUp without calling it, so the fake's statics are not reset for these
  // tests.
  void SetUp() override { jpeg_.factory = ovlenc_test::Factory(); }
};

double LumaPsnr(const ovlenc_test::Decoded& decoded, const testing::Plane& expected) {
  return ovlenc_test::Psnr(decoded.plane[0], expected.samples);
}

TEST_F(EncodeWithLibrary, StreamsDecodeToThePictureAsTurned) {
  constexpr int kWidth = 64, kHeight = 48;
  struct Case {
    int32_t sampling, orientation, scale;
    int components, chromaWidth, chromaHeight;  // chroma of the decoded stream
  };
  // Chroma sizes follow the turned picture: 64x48 in 4:2:2 gives 32x48, but after a quarter turn
  // it is 48x64 in 4:2:0 and gives 24x32.
  const Case cases[] = {
      {kSampling420, 0, 1, 3, 32, 24}, {kSampling422, 0, 1, 3, 32, 48}, {kSamplingGrey, 0, 1, 1, 0, 0},
      {kSampling420, 1, 1, 3, 24, 32}, {kSampling422, 3, 1, 3, 24, 32}, {kSampling420, 2, 2, 3, 32, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sampling " << c.sampling << " orientation " << c.orientation << " scale "
                                      << c.scale);
    ASSERT_EQ(ConfigureJpeg(jpeg_, kWidth, kHeight, 90, c.sampling, c.scale, c.scale, c.orientation), 1);
    // A smooth picture: blocky coding of it stays close to the source.
    const int frameWidth = kWidth * c.scale, frameHeight = kHeight * c.scale;
    std::vector<uint8_t> frame(static_cast<size_t>(frameWidth * frameHeight * 2));
    for (int y = 0; y < frameHeight; ++y) {
      for (int x = 0; x < frameWidth; ++x) {
        uint8_t* pixel = &frame[static_cast<size_t>(2 * (y * frameWidth + x))];
        // Dividing by the scale keeps the picture alike at both sizes. The largest value, at scale
        // 2, is 16 + 127 + 95 = 238, so the byte does not overflow and no hard edge appears.
        pixel[1] = static_cast<uint8_t>(16 + (x * 2) / c.scale + (y * 2) / c.scale);
        pixel[0] = static_cast<uint8_t>(x % 2 == 0 ? 90 + y / c.scale : 160 - x / (2 * c.scale));
      }
    }
    std::vector<uint8_t> small = frame;
    // The expected picture goes through the same halving on a copy, so the comparison measures
    // coding loss and not the choice of scaling filter.
    if (c.scale == 2) HalveFrame(small.data(), kWidth, kHeight);
    const testing::Plane expected = testing::Turned(testing::LumaOf(small, kWidth, kHeight), c.orientation);

    CaptureFrame descriptor{static_cast<uint32_t>(frameWidth), static_cast<uint32_t>(frameHeight), kUyvy422,
                            frame.data()};
    std::vector<uint8_t> output(static_cast<size_t>(kWidth * kHeight * 2));
    const uint32_t length = EncodeFrame(jpeg_, output.data(), output.size(), descriptor, true);
    ASSERT_GT(length, 0u);
    const ovlenc_test::Decoded decoded = ovlenc_test::Decode(output.data(), length);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    EXPECT_EQ(decoded.components, c.components);
    if (c.components == 3) {
      EXPECT_EQ(decoded.planeWidth[1], c.chromaWidth);
      EXPECT_EQ(decoded.planeHeight[1], c.chromaHeight);
    }
    EXPECT_GT(LumaPsnr(decoded, expected), 35.0);
  }
}

TEST_F(EncodeWithLibrary, ScreenFramesAreConvertedFirst) {
  ASSERT_EQ(ConfigureJpeg(jpeg_, 32, 16, 90, kSampling420, 1, 1, 0), 1);
  for (const auto& [format, white] : {std::pair{kRgb565, 250}, std::pair{kRgb555, 248}}) {
    SCOPED_TRACE(format);
    std::vector<uint8_t> frame(32 * 16 * 2, 0xFF);
    if (format == kRgb555) {
      // The second byte is the high one of a little-endian pixel. 0x7FFF sets the three 5-bit
      // colours and leaves the unused top bit clear.
      for (size_t i = 1; i < frame.size(); i += 2) frame[i] = 0x7F;
    }
    CaptureFrame descriptor{32, 16, format, frame.data()};
    std::vector<uint8_t> output(32 * 16 * 2);
    const uint32_t length = EncodeFrame(jpeg_, output.data(), output.size(), descriptor, true);
    ASSERT_GT(length, 0u);
    const ovlenc_test::Decoded decoded = ovlenc_test::Decode(output.data(), length);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // White is not 255 because the low bits stay empty: 5 bits reach 248 and 6 bits 252. Green
    // weighs 0.587, so RGB565 gives about 248 + 0.587 * 4 = 250, and RGB555 gives 248. The picture
    // is flat, so one sample is enough.
    EXPECT_NEAR(decoded.plane[0][100], white, 2);
  }
}

TEST_F(EncodeWithLibrary, NothingIsWrittenPastEitherBuffer) {
  // A small picture: the encoder may use more room than the frame has, and at
  // quality 100 the stream of a noisy picture is larger than the frame.
  ASSERT_EQ(ConfigureJpeg(jpeg_, 16, 16, 100, kSampling422, 1, 1, 0), 1);
  constexpr size_t kFrameBytes = 16 * 16 * 2, kGuard = 4096;
  uint32_t seed = 1;
  std::vector<uint8_t> noise(kFrameBytes);
  // A fixed seed with wrapping unsigned arithmetic gives the same noise on every run, which the
  // length comparison below depends on.
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);

  std::vector<uint8_t> frame(kFrameBytes + kGuard, 0xA5);
  std::copy(noise.begin(), noise.end(), frame.begin());
  CaptureFrame descriptor{16, 16, kUyvy422, frame.data()};
  std::vector<uint8_t> output(64 * 1024 + kGuard, 0x5A);
  // The capacity passed leaves out the last 4096 bytes of the vector, as the frame's size leaves
  // out its own guard.
  const uint32_t length = EncodeFrame(jpeg_, output.data(), 64 * 1024, descriptor, true);
  ASSERT_GT(length, 0u);
  EXPECT_GT(length, kFrameBytes) << "the case needs a stream larger than the frame";
  EXPECT_TRUE(ovlenc_test::Decode(output.data(), length).ok);
  EXPECT_TRUE(std::all_of(frame.begin() + kFrameBytes, frame.end(), [](uint8_t b) { return b == 0xA5; }));

  // An output buffer too small for the stream: 0, and nothing past its end.
  std::copy(noise.begin(), noise.end(), frame.begin());
  // The first stream has to be wiped, or its bytes would look like writes past the shorter buffer.
  std::fill(output.begin(), output.end(), 0x5A);
  // One byte less than the same picture is known to need, the tightest case that must fail.
  const size_t capacity = length - 1;
  EXPECT_EQ(EncodeFrame(jpeg_, output.data(), capacity, descriptor, true), 0u);
  EXPECT_TRUE(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(capacity), output.end(),
                          [](uint8_t b) { return b == 0x5A; }));
}

TEST_F(EncodeWithLibrary, WithoutAnEncoderNothingIsEncoded) {
  // This fixture does not reset the fake, so it is done here before the failure is set.
  FakeLibrary::Reset();
  FakeLibrary::failWith = OVLENC_ERROR_MEMORY;
  jpeg_.factory = &FakeLibrary::Factory;
  ASSERT_EQ(ConfigureJpeg(jpeg_, 16, 16, 75, kSampling420, 1, 1, 0), 0);
  std::vector<uint8_t> frame(16 * 16 * 2);
  CaptureFrame descriptor{16, 16, kUyvy422, frame.data()};
  std::vector<uint8_t> output(16 * 16 * 2);
  EXPECT_EQ(EncodeFrame(jpeg_, output.data(), output.size(), descriptor, true), 0u);
}

}  // namespace
}  // namespace vizora

// The built-in encoder: its tables, the header it writes, the entropy coder's rules,
// pictures in every frame format, turn and sampling decoded by libjpeg-turbo, the
// output limit, and the SIMD kernels against the reference forms.
#include "media/builtin_encoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/builtin_dct.h"
#include "media/builtin_kernels.h"
#include "media/builtin_scan.h"
#include "media/builtin_tables.h"

namespace vizora {
namespace {

// ---- Fixtures ----

struct Rgb {
  int r, g, b;
};

// An RGB picture turned into a capture frame of any format, at scale 1 or 2 (each
// picture pixel repeated over 2x2 frame pixels).
struct TestFrame {
  int32_t format;
  int32_t scale;
  // Owns the pixels that frame points into, so a TestFrame has to outlive each use of its frame.
  std::vector<uint8_t> bytes;
  // Holds the address of the heap buffer behind bytes. Moving a TestFrame keeps that address, but
  // a copy's frame would still point at the original's pixels.
  CaptureFrame frame;
};

// Rounds before clamping, so 255.4 gives 255 and -0.4 gives 0. The bounds are long because
// std::clamp needs one type and lround returns long.
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Width and height are those of the picture; the frame is scale times as large each way. A format
// that is none of the three RGB ones is written as 4:2:2 words, which needs an even frame width
// because pixels are taken in pairs.
TestFrame MakeFrame(const std::vector<Rgb>& picture, int width, int height, int32_t format, int32_t scale = 1) {
  TestFrame t{format, scale, {}, {}};
  const int fw = width * scale, fh = height * scale;
  // Integer division repeats the pixels: at scale 2, frame columns 0 and 1 both read picture
  // column 0, and rows behave alike.
  auto at = [&](int x, int y) { return picture[static_cast<size_t>(y / scale) * width + x / scale]; };
  t.bytes.resize(FrameByteSize(fw, fh, format));
  for (int y = 0; y < fh; ++y) {
    for (int x = 0; x < fw; ++x) {
      const Rgb c = at(x, y);
      // Rows follow each other without padding, so one running pixel index serves the whole frame.
      const size_t i = static_cast<size_t>(y) * fw + x;
      if (format == kRgb24) {
        // The 24-bit format stores blue first and red last.
        t.bytes[3 * i] = static_cast<uint8_t>(c.b);
        t.bytes[3 * i + 1] = static_cast<uint8_t>(c.g);
        t.bytes[3 * i + 2] = static_cast<uint8_t>(c.r);
      } else if (format == kRgb565 || format == kRgb555) {
        // Packs red into the top bits. For {200, 48, 48} in 565 the fields are 25, 12 and 6, so
        // the word is 25 * 2048 + 12 * 32 + 6 = 51590, or 0xC986.
        const uint16_t w = format == kRgb565 ? static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3)
                                             : static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
        // The low byte goes first whatever the host's byte order, so 0xC986 is stored as 0x86,
        // 0xC9.
        t.bytes[2 * i] = static_cast<uint8_t>(w);
        t.bytes[2 * i + 1] = static_cast<uint8_t>(w >> 8);
      } else if (x % 2 == 0) {
        // An even x writes the four bytes of two pixels at once, and odd x falls through with
        // nothing to do. With x even, 2 * i is the start of that word.
        const Rgb d = at(x + 1, y);
        auto luma = [](Rgb p) { return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b; };
        // Both pixels share one chroma pair, taken from their mean colour, while each keeps its
        // own luma. At scale 2 the two are the same picture pixel, so the mean changes nothing.
        const double r = (c.r + d.r) / 2.0, g = (c.g + d.g) / 2.0, b = (c.b + d.b) / 2.0;
        // Full-range conversion with chroma centred on 128, in the byte order Cb, Y0, Cr, Y1. Pure
        // blue gives 128 + 127.5, which rounds to 256, hence the clamp.
        t.bytes[2 * i] = Clamp8(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
        t.bytes[2 * i + 1] = Clamp8(luma(c));
        t.bytes[2 * i + 2] = Clamp8(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
        t.bytes[2 * i + 3] = Clamp8(luma(d));
      }
    }
  }
  // The pointer is taken after the only resize of bytes; a later resize could move the buffer and
  // leave the frame dangling.
  t.frame = CaptureFrame{static_cast<uint32_t>(fw), static_cast<uint32_t>(fh), format, t.bytes.data()};
  return t;
}

// Four quadrants of distinct colours (components that 5 and 6 bits keep exactly).
const Rgb kQuadrant[4] = {{200, 48, 48}, {48, 184, 72}, {56, 64, 200}, {224, 216, 64}};

std::vector<Rgb> QuadrantPicture(int width, int height) {
  std::vector<Rgb> p(static_cast<size_t>(width) * height);
  // The two comparisons form the quadrant index: 0 top left, 1 top right, 2 bottom left, 3 bottom
  // right. In a 48x32 picture, pixel (36, 8) gives 1 + 2 * 0 = 1.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[static_cast<size_t>(y) * width + x] = kQuadrant[(x >= width / 2) + 2 * (y >= height / 2)];
  return p;
}

// Gradients, texture and noise: content that exercises every coefficient.
std::vector<Rgb> NaturalPicture(int width, int height, uint32_t seed, bool noise = false) {
  // The standard fixes the generator's sequence for a given seed, so noise pictures repeat
  // exactly. The others also pass through sin and cos, whose last digits may differ between
  // libraries.
  std::mt19937 random(seed);
  std::vector<Rgb> p(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Each call draws one random number, and c shifts the phase of the waves so that the three
      // channels differ and chroma gets detail too.
      auto channel = [&](int c) {
        if (noise) return static_cast<int>(random() & 0xFF);
        // The sum stays within 128 ± (70 + 30 + 8), that is 20 to 236, so the clamp below does not
        // flatten peaks. The remainder is cast to int before 8 is subtracted, because the
        // generator returns an unsigned value.
        const double v = 128 + 70 * std::sin(x * 0.11 + c) * std::cos(y * 0.07 - c) + 30 * std::sin((x + 2 * y) * 0.5) +
                         static_cast<int>(random() % 17) - 8;
        return static_cast<int>(Clamp8(v));
      };
      // A braced list is evaluated left to right, which fixes which random draw goes to which
      // channel. Function arguments would give no such guarantee.
      p[static_cast<size_t>(y) * width + x] = {channel(0), channel(1), channel(2)};
    }
  return p;
}

// Gives an encoder that is created first and then configured, ready for its first frame. Width and
// height are the picture's; the one scale is passed for both axes.
BuiltinJpegEncoder MakeEncoder(int32_t width, int32_t height, int32_t scale, JpegSampling sampling,
                               uint32_t orientation, int32_t quality) {
  BuiltinJpegEncoder e;
  CreateBuiltinEncoder(e);
  ConfigureBuiltinEncoder(e, width, height, scale, scale, sampling, orientation, quality);
  return e;
}

// Codes one frame into a buffer of the full stream capacity and cuts it to the returned length. A
// refused or failed frame returns 0 and so gives an empty vector. Without kernels the encoder
// makes its own choice of kernel set.
std::vector<uint8_t> Encode(BuiltinJpegEncoder& e, const CaptureFrame& frame, const BuiltinKernels* kernels = nullptr) {
  std::vector<uint8_t> out(BuiltinStreamCapacity(e.width, e.height));
  const uint32_t length = kernels ? EncodeBuiltinWith(*kernels, e, out.data(), out.size(), frame, true)
                                  : EncodeBuiltin(e, out.data(), out.size(), frame, true);
  out.resize(length);
  return out;
}

struct Decoded {
  // Empty means that both the header and the pixels were decoded.
  std::string error;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;  // RGB, or grey
};

// Reads the header first, because its size and subsampling decide how large the pixel buffer must
// be. If the header fails, pixels stays empty, so callers check error before indexing.
Decoded Decode(const std::vector<uint8_t>& stream) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj, stream.data(), stream.size(), &d.width, &d.height, &subsampling, &colourspace) != 0) {
    d.error = std::string("header: ") + tjGetErrorStr2(tj);
  } else {
    // A grey stream is decoded to one byte per pixel, so its luma can be compared without a detour
    // through RGB.
    d.components = subsampling == TJSAMP_GRAY ? 1 : 3;
    d.pixels.resize(static_cast<size_t>(d.width) * d.height * d.components);
    // Warnings (a corrupt or short entropy segment) count as failures.
    if (tjDecompress2(tj, stream.data(), stream.size(), d.pixels.data(), d.width, 0, d.height,
                      d.components == 1 ? TJPF_GRAY : TJPF_RGB, TJFLAG_STOPONWARNING | TJFLAG_ACCURATEDCT) != 0) {
      // The message is copied into the string while the handle still exists, since the handle is
      // destroyed just below.
      d.error = std::string("decode: ") + tjGetErrorStr2(tj);
    }
  }
  tjDestroy(tj);
  return d;
}

// Where picture pixel (x, y) of a width x height picture lands in the coded picture.
void TurnedPosition(uint32_t orientation, int width, int height, int x, int y, int* outX, int* outY) {
  // Quarter turns swap the axes, so the result lies in a height x width picture. In a 48x32
  // picture, (36, 8) goes to (8, 11) for orientation 1, to (11, 23) for 2 and to (23, 36) for 3.
  switch (orientation) {
    case 1: *outX = y, *outY = width - 1 - x; break;           // quarter turn counter-clockwise
    case 2: *outX = width - 1 - x, *outY = height - 1 - y; break;
    case 3: *outX = height - 1 - y, *outY = x; break;          // quarter turn clockwise
    default: *outX = x, *outY = y;
  }
}

// Uses the same weights as MakeFrame, so a flat area should come back at this value but for coding
// loss.
int Luma(Rgb c) { return static_cast<int>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

// Collects the kernel sets usable on this machine, with room for 8. The comparisons below take the
// first one as the reference, so the order matters.
std::vector<BuiltinKernels> AllKernels() {
  BuiltinKernels all[8];
  return std::vector<BuiltinKernels>(all, all + AvailableBuiltinKernels(all, 8));
}

// ---- Tables ----

TEST(BuiltinQuality, TablesAndMultipliersFollowTheQuality) {
  BuiltinJpegEncoder e;
  // Filling the quantiser tables and multipliers needs no created or configured encoder.
  SetBuiltinQuality(e, 75);
  EXPECT_EQ(e.lumaTable[0], 8);  // (50·16 + 50) / 100
  EXPECT_EQ(e.lumaMultipliers[0], 2048);  // (16384 + 4) / 8
  EXPECT_EQ(e.chromaTable[63], 50);       // (50·99 + 50) / 100
  // Multipliers are transposed: frequency (v=0, u=1) sits at index 8.
  EXPECT_EQ(e.lumaMultipliers[8], (kDctScaleTable[1] + e.lumaTable[1] / 2) / e.lumaTable[1]);

  SetBuiltinQuality(e, 25);
  // Below quality 50 the scale is 5000 / quality, so 25 gives 200 and (200 * 16 + 50) / 100 = 32.
  EXPECT_EQ(e.lumaTable[0], 32);  // s = 200
  EXPECT_EQ(e.lumaTable[63], 198);

  // Here the scale is 0, so each entry would come to 50 / 100 = 0 and is raised to 1, as a divisor
  // of 0 is not usable. Dividing by 1 then leaves the multipliers equal to the scale table, only
  // transposed.
  SetBuiltinQuality(e, 100);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      EXPECT_EQ(e.lumaTable[8 * v + u], 1);
      EXPECT_EQ(e.chromaTable[8 * v + u], 1);
      EXPECT_EQ(e.lumaMultipliers[8 * u + v], kDctScaleTable[8 * v + u]);
    }
  SetBuiltinQuality(e, 1);  // s = 5000: every value capped at 255
  // The uncapped value would be (5000 * 16 + 50) / 100 = 800, too large for the 8-bit table
  // entries in the header.
  EXPECT_EQ(e.lumaTable[0], 255);
}

TEST(BuiltinQuality, ScaleTableIsTheDctFactorOverItsPreShift) {
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      // Factor by which the fast transform's output is too large at frequency k, per axis. The
      // scale table holds its inverse in units of 1/16384, less the bits already shifted out
      // beforehand.
      auto a = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * M_PI / 16); };
      const double expected = 16384.0 / (a(v) * a(u)) / (1 << kDctPreShift[8 * v + u]);
      // The tolerance is relative because the table holds integers of different sizes; at 16384 it
      // allows about 3.
      EXPECT_NEAR(kDctScaleTable[8 * v + u], expected, expected * 2e-4) << v << "," << u;
    }
}

TEST(BuiltinHuffman, CodeTablesAreTheCanonicalCodes) {
  BuiltinJpegEncoder e;
  CreateBuiltinEncoder(e);
  // An entry holds the code in its low 16 bits and the code's length above them. AC tables are
  // indexed by run * 16 + category, so 0xF0 is a run of 15 with category 0.
  EXPECT_EQ(e.lumaDc[0], 0x00u | 2u << 16);     // 00
  EXPECT_EQ(e.lumaDc[11], 0x1FEu | 9u << 16);   // 111111110
  EXPECT_EQ(e.lumaAc[0x00], 0xAu | 4u << 16);   // EOB 1010
  EXPECT_EQ(e.lumaAc[0xF0], 0x7F9u | 11u << 16);  // ZRL 11111111001
  EXPECT_EQ(e.chromaAc[0x00], 0x0u | 2u << 16);
  EXPECT_EQ(e.chromaDc[11], 0x7FEu | 11u << 16);
  // A zero entry has length 0 and marks an unused symbol. AC categories end at 10, which is why
  // coefficients are limited to ±1023.
  EXPECT_EQ(e.lumaAc[0x0B], 0u);  // category 11 is not an AC symbol
}

// ---- Header ----

TEST(BuiltinHeader, ColourHeaderBytes) {
  BuiltinJpegEncoder e = MakeEncoder(640, 480, 1, kSampling420, 0, 75);
  const TestFrame f = MakeFrame(QuadrantPicture(640, 480), 640, 480, kUyvy422);
  const std::vector<uint8_t> s = Encode(e, f.frame);
  // The sum is SOI 2, APP0 18, two DQT of 69, two DC tables of 33, two AC tables of 183, SOF0 19
  // and SOS 14. The offsets checked below follow from these sizes.
  ASSERT_EQ(e.headerLength, 623);
  const std::vector<uint8_t> start(s.begin(), s.begin() + 25);
  EXPECT_EQ(start, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02,
                                         0x00, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00}));
  EXPECT_EQ(s[25], 8);                      // luminance (0,0) at quality 75
  EXPECT_EQ(s[26], e.lumaTable[1]);         // zig-zag: (0,1), then (1,0)
  EXPECT_EQ(s[27], e.lumaTable[8]);
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 89, s.begin() + 94), (std::vector<uint8_t>{0xFF, 0xDB, 0x00, 0x43, 0x01}));
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 158, s.begin() + 163), (std::vector<uint8_t>{0xFF, 0xC4, 0x00, 0x1F, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 191, s.begin() + 196), (std::vector<uint8_t>{0xFF, 0xC4, 0x00, 0xB5, 0x10}));
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 374, s.begin() + 379), (std::vector<uint8_t>{0xFF, 0xC4, 0x00, 0x1F, 0x01}));
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 407, s.begin() + 412), (std::vector<uint8_t>{0xFF, 0xC4, 0x00, 0xB5, 0x11}));
  // SOF0 gives the height before the width: 0x01E0 is 480 and 0x0280 is 640. The luma sampling
  // byte 0x22 means two blocks each way per MCU, against 0x11 for each chroma component.
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 590, s.begin() + 623),
            (std::vector<uint8_t>{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x01, 0x22, 0x00,
                                  0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                  0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}));
  // The stream closes with the EOI marker, whose 0xFF is not stuffed.
  EXPECT_EQ(s[s.size() - 2], 0xFF);
  EXPECT_EQ(s[s.size() - 1], 0xD9);
}

TEST(BuiltinHeader, GreyAndTurnedHeaders) {
  struct Case {
    JpegSampling sampling;
    uint32_t orientation;
    std::vector<uint8_t> frameAndScan;  // SOF0 and SOS
  };
  const Case cases[] = {
      {kSamplingGrey, 0, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x01, 0x01, 0x11, 0x00,  //
              0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}},
      // A quarter turn: 640 lines of 480 samples.
      {kSamplingGrey, 1, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x02, 0x80, 0x01, 0xE0, 0x01, 0x01, 0x11, 0x00,  //
              0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}},
      {kSampling420, 3, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x02, 0x80, 0x01, 0xE0, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01,
              0x03, 0x11, 0x01, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}},
      {kSampling422, 2, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x01, 0x21, 0x00, 0x02, 0x11, 0x01,
              0x03, 0x11, 0x01, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}},
  };
  const TestFrame f = MakeFrame(QuadrantPicture(640, 480), 640, 480, kUyvy422);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sampling " << c.sampling << " orientation " << c.orientation);
    BuiltinJpegEncoder e = MakeEncoder(640, 480, 1, c.sampling, c.orientation, 50);
    const std::vector<uint8_t> s = Encode(e, f.frame);
    // Grey drops one DQT (69) and two Huffman tables (33 + 183), and its SOF0 and SOS shrink by 6
    // and 4 bytes: 623 - 295 = 328.
    const size_t length = c.sampling == kSamplingGrey ? 328 : 623;
    ASSERT_EQ(static_cast<size_t>(e.headerLength), length);
    // SOF0 and SOS are the last segments, so they are compared as the final bytes of the header
    // whatever its length.
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + static_cast<long>(length - c.frameAndScan.size()), s.begin() + static_cast<long>(length)), c.frameAndScan);
    if (c.sampling == kSamplingGrey) {
      // One DQT (at 20) and two DHT segments (at 89 and 122), no chrominance tables.
      EXPECT_EQ(s[21], 0xDB);
      EXPECT_EQ(s[90], 0xC4);
      EXPECT_EQ(s[123], 0xC4);
      EXPECT_EQ(s[306], 0xC0);
    }
    EXPECT_TRUE(Decode(s).error.empty()) << Decode(s).error;
  }
}

TEST(BuiltinHeader, LaterFramesKeepTheHeaderAndAddOnlyTheirData) {
  const TestFrame first = MakeFrame(NaturalPicture(64, 48, 1), 64, 48, kUyvy422);
  const TestFrame second = MakeFrame(NaturalPicture(64, 48, 2), 64, 48, kUyvy422);
  BuiltinJpegEncoder e = MakeEncoder(64, 48, 1, kSampling420, 0, 80);
  // One buffer serves all the frames of this test, because a kept header lives in the output
  // buffer and not in the encoder.
  std::vector<uint8_t> out(BuiltinStreamCapacity(64, 48));
  // With the last argument false the first frame still gets a header, since a newly configured
  // encoder has none to keep.
  const uint32_t firstLength = EncodeBuiltin(e, out.data(), out.size(), first.frame, false);
  ASSERT_GT(firstLength, 623u);
  EXPECT_EQ(e.headerLength, 623);

  // The second frame's stream on its own, for comparison.
  BuiltinJpegEncoder alone = MakeEncoder(64, 48, 1, kSampling420, 0, 80);
  // A separate encoder with the same settings codes the second frame from a fresh start. Equal
  // entropy bytes later show that no DC prediction or pending bits carry over from the first
  // frame.
  const std::vector<uint8_t> expected = Encode(alone, second.frame);

  // Spoil nothing but the header's own bytes: they must survive untouched.
  std::vector<uint8_t> header(out.begin(), out.begin() + 623);
  // This is the low byte of the APP0 length. If the header were written again, 0x10 would return
  // here and the comparison below would fail.
  out[5] = 0x77;  // a byte the encoder would write as 0x10
  header[5] = 0x77;
  // The returned length counts the kept header too, so it equals that of a complete stream.
  const uint32_t secondLength = EncodeBuiltin(e, out.data(), out.size(), second.frame, false);
  EXPECT_EQ(secondLength, expected.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 623), header);
  EXPECT_TRUE(std::equal(expected.begin() + 623, expected.end(), out.begin() + 623));

  // Reconfiguring writes the header again.
  ConfigureBuiltinEncoder(e, 64, 48, 1, 1, kSampling420, 0, 80);
  EXPECT_EQ(EncodeBuiltin(e, out.data(), out.size(), second.frame, false), expected.size());
  EXPECT_EQ(out[5], 0x10);
}

// ---- Entropy coder ----

TEST(BuiltinBitWriter, StuffsFfBytesAndPadsTheLastByteWithZeros) {
  uint8_t buffer[16] = {};
  jpeg::BitWriter w(buffer, sizeof buffer);
  w.PutBits(0xFF, 8);      // stuffed
  // Bits go in from the most significant end. These 20 complete the bytes 0x12 and 0x34 and leave
  // the nibble 5 pending, which the next 12 ones turn into 0x5F and 0xFF.
  w.PutBits(0x12345, 20);
  w.PutBits(0xFFF, 12);    // 0x5F, 0xFF (stuffed) ...
  w.PutBits(0x1, 3);       // ...then 001 and five zero bits
  w.PadToByte(jpeg::PadBits::kZeros);
  // The writer's pos points one past the last byte written, so it serves as the end of the range.
  const std::vector<uint8_t> got(buffer, w.pos);
  EXPECT_EQ(got, (std::vector<uint8_t>{0xFF, 0x00, 0x12, 0x34, 0x5F, 0xFF, 0x00, 0x20}));
}

TEST(BuiltinHuffman, BlockEndsWithEobOnlyAfterTrailingZeros) {
  BuiltinJpegEncoder e;
  CreateBuiltinEncoder(e);
  auto length = [](uint32_t entry) { return static_cast<int>(entry >> 16); };
  for (const BuiltinKernels& kernels : AllKernels()) {
    SCOPED_TRACE(kernels.name);
    // The coding position of the only non-zero coefficient. After 62 one zero is left and must be
    // closed by EOB; after 63 the block is full and an EOB would be read as part of the next
    // block.
    for (int last : {62, 63}) {
      int16_t block[64] = {};
      // The coding order turns a position in the scan into an index of the block, whose
      // coefficients are stored transposed.
      block[kBuiltinCodingOrder[last]] = -1;
      uint8_t buffer[64];
      jpeg::BitWriter w(buffer, sizeof buffer);
      int16_t prediction = 0;
      kernels.encodeBlock(block, prediction, e.lumaDc.data(), e.lumaAc.data(), w);
      // Bits coded: the bytes written less the stuffed zeros, and what is pending.
      int bytes = static_cast<int>(w.pos - buffer);
      // A stuffed zero carries no code bits, so each FF 00 pair counts as one byte.
      for (const uint8_t* p = buffer; p + 1 < w.pos; ++p) bytes -= (p[0] == 0xFF && p[1] == 0x00) ? 1 : 0;
      // Kernels may flush at different moments, but flushed bits plus pending bits add up to the
      // same total. Nothing is padded here, as padding would hide the exact count.
      const int bits = bytes * 8 + w.count;
      // DC difference 0, three ZRL, then run 14 or 13 with category 1 and its bit.
      const int run = last - 1 - 48;
      int expected = length(e.lumaDc[0]) + 3 * length(e.lumaAc[0xF0]) + length(e.lumaAc[run * 16 + 1]) + 1;
      // Position 62 leaves one zero behind it, which costs the length of EOB once more.
      if (last == 62) expected += length(e.lumaAc[0x00]);
      EXPECT_EQ(bits, expected) << "last " << last;
    }
  }
}

TEST(BuiltinHuffman, EntropyBytesFfAreFollowedByZero) {
  // Noise at quality 100 keeps nearly all coefficients, which makes 0xFF bytes in the entropy data
  // very likely.
  BuiltinJpegEncoder e = MakeEncoder(64, 64, 1, kSampling420, 0, 100);
  const TestFrame f = MakeFrame(NaturalPicture(64, 64, 7, true), 64, 64, kRgb24);
  const std::vector<uint8_t> s = Encode(e, f.frame);
  int stuffed = 0;
  // Starts behind the colour header and stops short of the EOI marker, the one 0xFF that no zero
  // follows.
  for (size_t i = 623; i + 2 < s.size(); ++i) {
    if (s[i] != 0xFF) continue;
    ASSERT_EQ(s[i + 1], 0x00) << "at " << i;
    ++stuffed;
    // Steps over the stuffed zero so that it is not examined as data.
    ++i;
  }
  EXPECT_GT(stuffed, 0);
  // Zero padding keeps a partly filled last byte from being 0xFF, and a full 0xFF would have its
  // stuffed zero here instead. Otherwise this byte would merge with the marker behind it.
  EXPECT_NE(s[s.size() - 3], 0xFF);  // the padded last byte
  EXPECT_TRUE(Decode(s).error.empty());
}

// The quantised coefficients against the exact transform: within one unit of the
// nearest integer to F(v,u)/Q(v,u), for random blocks and the extremes.
TEST(BuiltinDct, CoefficientsWithinOneUnitOfTheExactTransform) {
  std::mt19937 random(5);
  std::vector<std::array<int16_t, 64>> blocks;
  // The two flat blocks hold the lowest and highest level-shifted samples and so give the largest
  // DC values. The first of them also serves as the second input of the pair kernel below.
  for (int16_t level : {-128, 127}) {
    blocks.emplace_back();
    blocks.back().fill(level);
  }
  for (int n = 0; n < 3000; ++n) {
    std::array<int16_t, 64> b;
    // A third of the blocks each are noise, a checkerboard whose phase follows n, and a single
    // cosine pattern. The last kind takes its two frequencies from n % 64, and over 3000 steps it
    // meets all 64 pairs.
    const int kind = n % 3;
    for (int i = 0; i < 64; ++i) {
      const int x = i % 8, y = i / 8;
      b[i] = kind == 0 ? static_cast<int16_t>(static_cast<int>(random() % 256) - 128)
             : kind == 1 ? static_cast<int16_t>(((x + y + n) % 2) ? 127 : -128)  // checkers and stripes
                         : static_cast<int16_t>(std::lround(127 * std::cos((2 * x + 1) * (n % 8) * M_PI / 16) *
                                                            std::cos((2 * y + 1) * (n / 8 % 8) * M_PI / 16)));
    }
    blocks.push_back(b);
  }
  const std::vector<BuiltinKernels> kernels = AllKernels();
  for (int quality : {100, 90, 50}) {
    BuiltinJpegEncoder e;
    SetBuiltinQuality(e, quality);
    int worst = 0;
    for (const auto& b : blocks) {
      int16_t q[64];
      DctQuantReference(b.data(), e.lumaMultipliers.data(), q);
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          // The transform written out from its definition, in floating point and row by row, with
          // the 1/4 factor and the 1/√2 for zero frequencies applied after the sum.
          double f = 0;
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
              f += b[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          f *= 0.25 * (u == 0 ? M_SQRT1_2 : 1) * (v == 0 ? M_SQRT1_2 : 1);
          // The limit matters at quality 100: a flat block of -128 has F(0,0) = 64 * -128 / 8 =
          // -1024, which the coder holds at -1023.
          const double exact = std::clamp(std::round(f / e.lumaTable[8 * v + u]), -1023.0, 1023.0);
          // The reference writes its output transposed, so frequency (v, u) is found at 8 * u + v,
          // while the quantiser table is in row order.
          worst = std::max(worst, static_cast<int>(std::abs(q[8 * u + v] - exact)));
        }
      for (const BuiltinKernels& k : kernels) {
        int16_t fast[64], other[64];
        // The kernel transforms two blocks per call. Only the first result is compared here; the
        // second block is there to fill the call.
        k.dctQuantPair(b.data(), blocks[0].data(), e.lumaMultipliers.data(), fast, other);
        // The reference may be one unit off the exact value, but the kernels must match the
        // reference bit for bit, or streams would differ from machine to machine.
        ASSERT_EQ(0, std::memcmp(fast, q, sizeof q)) << k.name;
      }
    }
    EXPECT_LE(worst, 1) << "quality " << quality;
  }
}

// ---- Pictures ----

struct FormatCase {
  const char* name;
  int32_t format;
  int32_t scale;
};
// Only the 4:2:2 format appears at scale 2, because RGB frames of twice the size are refused.
const FormatCase kFormats[] = {{"rgb24", kRgb24, 1},
                               {"rgb565", kRgb565, 1},
                               {"rgb555", kRgb555, 1},
                               {"uyvy", kUyvy422, 1},
                               {"uyvy at twice the size", kUyvy422, 2}};

TEST(BuiltinPictures, QuadrantsLandWhereTheTurnPutsThem) {
  // 48x32 has whole MCUs in every sampling; 44x26 leaves partial ones to pad.
  for (auto [width, height] : {std::pair{48, 32}, std::pair{44, 26}}) {
    const std::vector<Rgb> picture = QuadrantPicture(width, height);
    for (const FormatCase& format : kFormats) {
      const TestFrame f = MakeFrame(picture, width, height, format.format, format.scale);
      for (JpegSampling sampling : {kSampling420, kSampling422, kSamplingGrey})
        for (uint32_t orientation = 0; orientation < 4; ++orientation) {
          SCOPED_TRACE(testing::Message() << width << "x" << height << " " << format.name << " sampling " << sampling
                                          << " orientation " << orientation);
          BuiltinJpegEncoder e = MakeEncoder(width, height, format.scale, sampling, orientation, 90);
          const Decoded d = Decode(Encode(e, f.frame));
          ASSERT_TRUE(d.error.empty()) << d.error;
          // Odd orientations are quarter turns, which exchange the width and height of the decoded
          // picture.
          const bool quarter = orientation % 2 == 1;
          ASSERT_EQ(d.width, quarter ? height : width);
          ASSERT_EQ(d.height, quarter ? width : height);
          for (int q = 0; q < 4; ++q) {
            // Samples the middle of each quadrant, for 48x32 at x = 12 or 36 and y = 8 or 24. Near
            // the borders between colours, chroma subsampling and ringing would exceed the
            // tolerances.
            const int x = (q % 2) ? width * 3 / 4 : width / 4, y = (q / 2) ? height * 3 / 4 : height / 4;
            int ox = 0, oy = 0;
            TurnedPosition(orientation, width, height, x, y, &ox, &oy);
            const uint8_t* p = &d.pixels[(static_cast<size_t>(oy) * d.width + ox) * d.components];
            if (d.components == 1) {
              EXPECT_NEAR(p[0], Luma(kQuadrant[q]), 6) << "quadrant " << q;
            } else {
              EXPECT_NEAR(p[0], kQuadrant[q].r, 10) << "quadrant " << q;
              EXPECT_NEAR(p[1], kQuadrant[q].g, 10) << "quadrant " << q;
              EXPECT_NEAR(p[2], kQuadrant[q].b, 10) << "quadrant " << q;
            }
          }
        }
    }
  }
}

TEST(BuiltinPictures, TwiceTheSizeIsAveragedTwoToOne) {
  // Frame rows alternate between two levels, columns within a word too: each picture
  // sample is the rounded mean, (a + b + 1) / 2 twice.
  const int width = 32, height = 16;
  // The frame is 64x32 at 2 bytes per pixel, or 4096 bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * 2 * height * 2 * 2);
  for (int y = 0; y < 2 * height; ++y)
    for (int w = 0; w < width; ++w) {  // frame words
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + w) * 4];
      // Cb changes only from row to row and Cr only from word to word, so the vertical and the
      // horizontal averaging of chroma are checked apart from each other.
      p[0] = static_cast<uint8_t>(y % 2 ? 101 : 150);  // Cb
      p[1] = static_cast<uint8_t>(y % 2 ? 60 : 90);    // Y0
      p[2] = static_cast<uint8_t>(w % 2 ? 200 : 171);  // Cr
      p[3] = static_cast<uint8_t>(y % 2 ? 61 : 91);    // Y1
    }
  const CaptureFrame frame{2 * width, 2 * height, kUyvy422, bytes.data()};
  // Averaging makes each plane flat and quality 100 divides by 1, so the decoded samples can
  // differ from the means by no more than a rounding step.
  BuiltinJpegEncoder e = MakeEncoder(width, height, 2, kSampling422, 0, 100);
  const std::vector<uint8_t> s = Encode(e, frame);
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> planes(static_cast<size_t>(width) * height * 2);
  // Y takes 512 bytes and Cb and Cr 256 each, at offsets 0, 512 and 768. Decoding to planes avoids
  // the colour conversion, which would blur a difference of one level.
  unsigned char* dst[3] = {planes.data(), planes.data() + width * height, planes.data() + width * height * 3 / 2};
  int strides[3] = {width, width / 2, width / 2};
  ASSERT_EQ(tjDecompressToYUVPlanes(tj, s.data(), s.size(), dst, width, strides, height, TJFLAG_ACCURATEDCT), 0);
  tjDestroy(tj);
  // Y: rows (90+60+1)/2 = 75 and (91+61+1)/2 = 76, then (75+76+1)/2 = 76.
  for (int i = 0; i < width * height; ++i) ASSERT_NEAR(dst[0][i], 76, 1) << i;
  for (int i = 0; i < width * height / 2; ++i) {
    ASSERT_NEAR(dst[1][i], 126, 1) << i;  // (150+101+1)/2 = 126
    ASSERT_NEAR(dst[2][i], 186, 1) << i;  // (171+200+1)/2 = 186
  }
}

// ---- Output limit ----

TEST(BuiltinCapacity, NoiseAtQualityHundredFits) {
  for (auto [width, height] : {std::pair{16, 16}, std::pair{64, 48}, std::pair{100, 38}, std::pair{320, 240}}) {
    const TestFrame f = MakeFrame(NaturalPicture(width, height, 11, true), width, height, kRgb24);
    for (JpegSampling sampling : {kSampling420, kSampling422, kSamplingGrey})
      for (uint32_t orientation : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " sampling " << sampling << " turn " << orientation);
        BuiltinJpegEncoder e = MakeEncoder(width, height, 1, sampling, orientation, 100);
        // The buffer is sized from the unturned picture, so a quarter turn has to fit the same
        // limit.
        const std::vector<uint8_t> s = Encode(e, f.frame);
        ASSERT_FALSE(s.empty());
        // Must be strictly below the capacity, so the worst content tried here still leaves room.
        EXPECT_LT(s.size(), BuiltinStreamCapacity(width, height));
        EXPECT_TRUE(Decode(s).error.empty()) << Decode(s).error;
      }
  }
}

TEST(BuiltinCapacity, TooSmallABufferGivesZeroAndNoWritePastIt) {
  const int width = 64, height = 48;
  const TestFrame f = MakeFrame(NaturalPicture(width, height, 3, true), width, height, kUyvy422);
  for (const BuiltinKernels& kernels : AllKernels()) {
    BuiltinJpegEncoder e = MakeEncoder(width, height, 1, kSampling420, 0, 100);
    std::vector<uint8_t> full(BuiltinStreamCapacity(width, height));
    // A run with ample room gives the exact length needed and the bytes to expect from a run that
    // just fits.
    const uint32_t needed = EncodeBuiltinWith(kernels, e, full.data(), full.size(), f.frame, true);
    ASSERT_GT(needed, 0u);
    // The limits fall before the header, inside it, right behind it, one byte into the entropy
    // data, halfway, and one byte short, where the end marker no longer fits. The last one fits
    // with nothing to spare.
    for (size_t capacity : {size_t{0}, size_t{100}, size_t{623}, size_t{624}, size_t{needed / 2},
                            size_t{needed - 1}, size_t{needed}}) {
      SCOPED_TRACE(testing::Message() << kernels.name << " capacity " << capacity);
      // Exactly `capacity` bytes on the heap: the address sanitizer sees any write past.
      std::vector<uint8_t> out(capacity);
      // Configuring again makes each run start without a kept header, whether the run before it
      // failed or succeeded.
      ConfigureBuiltinEncoder(e, width, height, 1, 1, kSampling420, 0, 100);
      const uint32_t length = EncodeBuiltinWith(kernels, e, out.data(), out.size(), f.frame, true);
      if (capacity >= needed) {
        // An exact fit has to succeed, so the encoder may not insist on spare room for its fast
        // path.
        EXPECT_EQ(length, needed);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), full.begin()));
      } else {
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(e.headerLength, 0);  // the next picture writes the header again
      }
    }
  }
}

TEST(BuiltinCapacity, FramesItCannotCodeAreRefused) {
  TestFrame f = MakeFrame(QuadrantPicture(32, 16), 32, 16, kRgb565);
  // Larger than any of the cases needs, so a result of 0 cannot come from lack of room.
  std::vector<uint8_t> out(BuiltinStreamCapacity(64, 64));
  struct Case {
    int32_t width, height, scale;
    CaptureFrame frame;
  };
  const Case cases[] = {
      {31, 16, 1, f.frame},                                  // odd width
      {32, 16, 2, CaptureFrame{64, 32, kRgb565, f.bytes.data()}},  // RGB at twice the size
      {32, 8, 1, f.frame},                                   // frame not the configured size
      {32, 16, 1, CaptureFrame{32, 16, 7, f.bytes.data()}},  // unknown format
      {32, 16, 1, CaptureFrame{32, 16, kRgb565, nullptr}},
  };
  for (const Case& c : cases) {
    // The refusal is looked for when the frame is coded, not at configuration.
    BuiltinJpegEncoder e = MakeEncoder(c.width, c.height, c.scale, kSampling420, 0, 75);
    EXPECT_EQ(EncodeBuiltin(e, out.data(), out.size(), c.frame, true), 0u);
  }
}

// ---- Fixed streams ----

uint64_t Fnv1a(const uint8_t* bytes, size_t count) {
  uint64_t hash = 0xcbf29ce484222325ull;
  // Each byte is mixed in by exclusive or before the multiplication, and the product wraps modulo
  // 2^64.
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

// Frame bytes from integers only (gradients, triangle waves, hashed texture), so that
// the checksums below do not depend on the mathematical library; hashed noise when asked.
std::vector<uint8_t> PatternFrameBytes(int32_t format, int frameWidth, int frameHeight, uint32_t seed, bool noise) {
  std::vector<uint8_t> bytes(
      FrameByteSize(static_cast<uint32_t>(frameWidth), static_cast<uint32_t>(frameHeight), format));
  // The pattern runs over raw bytes, not pixels, so the same code fills formats of 2 and 3 bytes
  // per pixel.
  const size_t rowBytes = bytes.size() / static_cast<size_t>(frameHeight);
  auto triangle = [](int a, int period) {
    // Rises by 3 per step up to 3 * period, then falls back. With period 29, a = 10 gives 30,
    // while a = 40 lies past the peak and gives 3 * (58 - 40) = 54.
    const int phase = a % (2 * period);
    return 3 * (phase > period ? 2 * period - phase : phase);
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned arithmetic wraps by definition, so the hash is the same on each platform. The seed
    // only offsets the index; without noise it changes just the small texture, and the gradients
    // stay.
    uint32_t h = (static_cast<uint32_t>(i) + seed * 7919u) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const int x = static_cast<int>(i % rowBytes), y = static_cast<int>(i / rowBytes);
    const int v = noise ? static_cast<int>(h & 0xFF)
                        : x + 2 * y + triangle(x, 29) + triangle(y + x / 5, 13) + static_cast<int>(h & 15);
    // Keeps the low 8 bits, so 300 becomes 44. The gradients therefore wrap into sharp edges,
    // which spread energy over the high frequencies.
    bytes[i] = static_cast<uint8_t>(v);
  }
  return bytes;
}

// One checksum per stream, over every frame format, sampling and turn, the packed fast
// path, partial MCUs, stuffing-heavy noise and a video frame behind a kept header.
TEST(BuiltinGolden, StreamBytesAreUnchanged) {
  struct Golden {
    const char* name;
    int32_t format, scale, width, height;
    JpegSampling sampling;
    uint32_t orientation;
    int32_t quality;
    bool noise, laterFrame;  // laterFrame: a second frame coded behind the first one's header
    size_t length;
    uint64_t checksum;
  };
  const Golden goldens[] = {
      {"uyvy 4:2:0", kUyvy422, 1, 64, 48, kSampling420, 0, 85, false, false, 1853, 0xa16af979f788c3ceull},
      {"uyvy double size 4:2:2 quarter turn", kUyvy422, 2, 48, 32, kSampling422, 1, 75, false, false,  //
       1518, 0x0e15466678a67546ull},
      {"rgb565 grey half turn", kRgb565, 1, 40, 24, kSamplingGrey, 2, 90, false, false, 950, 0xe17c7796726090f3ull},
      {"rgb24 noise 4:2:0 clockwise", kRgb24, 1, 32, 32, kSampling420, 3, 100, true, false, 2643, 0x85efa6755c3dd682ull},
      {"rgb555 partial MCUs 4:2:2", kRgb555, 1, 44, 26, kSampling422, 0, 50, false, false, 1349, 0xd35c8b758a29ecb8ull},
      {"uyvy grey", kUyvy422, 1, 48, 32, kSamplingGrey, 0, 60, false, false, 523, 0xdc4e6921367d22b0ull},
      {"uyvy later video frame", kUyvy422, 1, 64, 32, kSampling420, 0, 80, false, true, 1177, 0x6b1bb975f93c3604ull},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.name);
    std::vector<uint8_t> first = PatternFrameBytes(g.format, g.width * g.scale, g.height * g.scale, 1, g.noise);
    std::vector<uint8_t> second = PatternFrameBytes(g.format, g.width * g.scale, g.height * g.scale, 2, g.noise);
    auto frameOf = [&](std::vector<uint8_t>& bytes) {
      return CaptureFrame{static_cast<uint32_t>(g.width * g.scale), static_cast<uint32_t>(g.height * g.scale),
                          g.format, bytes.data()};
    };
    BuiltinJpegEncoder e = MakeEncoder(g.width, g.height, g.scale, g.sampling, g.orientation, g.quality);
    std::vector<uint8_t> out(BuiltinStreamCapacity(g.width, g.height));
    // For a later frame both calls pass false: the first writes the header into out and the second
    // codes behind it. The checksum then covers the kept header together with the second frame's
    // data.
    uint32_t length = EncodeBuiltin(e, out.data(), out.size(), frameOf(first), !g.laterFrame);
    if (g.laterFrame) length = EncodeBuiltin(e, out.data(), out.size(), frameOf(second), false);
    ASSERT_GT(length, 0u);
    const uint64_t checksum = Fnv1a(out.data(), length);
    // Also decodes the stream, because a matching checksum alone says only that the bytes are the
    // same, not that they form a valid picture.
    EXPECT_TRUE(Decode(std::vector<uint8_t>(out.begin(), out.begin() + length)).error.empty());
    EXPECT_EQ(length, g.length);
    EXPECT_EQ(checksum, g.checksum) << "length " << length << ", checksum 0x" << std::hex << checksum;
  }
}

// ---- Reference and SIMD ----

TEST(BuiltinKernels, EveryKernelSetWritesTheReferenceStream) {
  const std::vector<BuiltinKernels> kernels = AllKernels();
  ASSERT_GE(kernels.size(), 1u);
  for (auto [width, height] : {std::pair{16, 16}, std::pair{48, 32}, std::pair{66, 38}, std::pair{160, 96}}) {
    const std::vector<Rgb> picture = NaturalPicture(width, height, static_cast<uint32_t>(width));
    for (const FormatCase& format : kFormats) {
      const TestFrame f = MakeFrame(picture, width, height, format.format, format.scale);
      for (JpegSampling sampling : {kSampling420, kSampling422, kSamplingGrey})
        for (uint32_t orientation = 0; orientation < 4; ++orientation)
          for (int quality : {25, 85, 100}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " " << format.name << " sampling " << sampling
                                            << " orientation " << orientation << " quality " << quality);
            // A new encoder for each kernel set keeps header state from passing between runs, so
            // whole streams can be compared.
            BuiltinJpegEncoder reference = MakeEncoder(width, height, format.scale, sampling, orientation, quality);
            // The first set provides the expected stream. Where it is the only one available, the
            // loop below compares nothing.
            const std::vector<uint8_t> expected = Encode(reference, f.frame, &kernels[0]);
            ASSERT_FALSE(expected.empty());
            for (size_t k = 1; k < kernels.size(); ++k) {
              BuiltinJpegEncoder e = MakeEncoder(width, height, format.scale, sampling, orientation, quality);
              ASSERT_EQ(Encode(e, f.frame, &kernels[k]), expected) << kernels[k].name;
            }
          }
    }
  }
}

// The MCU coders on blocks the pictures seldom give: empty blocks, runs of 16 and more
// zeros, every coefficient at the limits, the largest DC steps, and random sparse ones.
TEST(BuiltinKernels, EveryKernelSetCodesExtremeMcusLikeTheReference) {
  const std::vector<BuiltinKernels> kernels = AllKernels();
  BuiltinJpegEncoder e;
  CreateBuiltinEncoder(e);
  const BuiltinMcuTables tables =
      MakeBuiltinMcuTables(e.lumaDc.data(), e.lumaAc.data(), e.chromaDc.data(), e.chromaAc.data());
  std::mt19937 random(5);
  auto block = [&](int pattern, int variant) {
    std::vector<int16_t> b(64, 0);
    switch (pattern) {
      case 0: break;                                                         // empty
      // Positions 17 to 63 leave at least 16 zeros in front, so at least one ZRL is coded.
      case 1: b[kBuiltinCodingOrder[17 + variant % 47]] = 1; break;          // one long run
      case 2: b[kBuiltinCodingOrder[63]] = -1; b[kBuiltinCodingOrder[16]] = 3; break;  // 15, then 46 zeros
      case 3:                                                                // all at the limits
        // The signs alternate within a block and flip with variant, so the DC value also jumps
        // between neighbouring blocks.
        for (int k = 0; k < 64; ++k) b[k] = static_cast<int16_t>((k + variant) % 2 ? 1023 : -1023);
        break;
      case 4: b[0] = static_cast<int16_t>(variant % 2 ? 1023 : -1023); break;  // DC steps of 2046
      default:
        for (int k = 0; k < 64; ++k) {
          // The remainder runs from 0 to 2046, which gives -1023 to 1023 inclusive. About a
          // quarter of the positions are filled, so short and medium runs are mixed.
          if (random() % 4 == 0) b[k] = static_cast<int16_t>(static_cast<int>(random() % 2047) - 1023);
        }
    }
    return b;
  };
  for (auto [blocks, lumaBlocks] : {std::pair{6, 4}, std::pair{4, 2}, std::pair{1, 1}}) {
    for (int pattern = 0; pattern < 6; ++pattern) {
      SCOPED_TRACE(testing::Message() << blocks << " blocks, pattern " << pattern);
      // A block takes 128 bytes, so the alignment of the array puts each block on a 64-byte
      // boundary.
      alignas(64) int16_t coefficients[40][6][64];
      for (int m = 0; m < 40; ++m)
        for (int b = 0; b < blocks; ++b) {
          // Patterns 0 to 4 are mixed with a random block wherever m + b is divisible by 3, so the
          // special blocks follow ordinary ones and start at varying bit offsets. Coefficients are
          // made once, before the kernel loop, so the sets all code the same input.
          const std::vector<int16_t> values = block(pattern == 5 ? 5 : (m + b) % 3 == 0 ? 5 : pattern, m + b);
          std::copy(values.begin(), values.end(), coefficients[m][b]);
        }
      std::vector<uint8_t> expected;
      for (const BuiltinKernels& k : kernels) {
        // Room for 240 blocks of the largest size plus the pending bytes, so the writer should not
        // fill up even with all coefficients at the limits.
        std::vector<uint8_t> buffer(40 * 6 * kBuiltinWorstBlockBytes + kBuiltinWorstPendingBytes);
        jpeg::BitWriter w(buffer.data(), buffer.size());
        // One DC prediction per component. They start at 0 for each kernel set and carry on
        // through the 40 MCUs, so an error in one MCU also shows in the next.
        int16_t predictions[3] = {0, 0, 0};
        for (int m = 0; m < 40; ++m) k.encodeMcu(coefficients[m], blocks, lumaBlocks, predictions, tables, w);
        // Flushes what is still pending; without it the last bits would be missing from the
        // comparison.
        w.PadToByte(jpeg::PadBits::kZeros);
        ASSERT_FALSE(w.full);
        buffer.resize(w.BytesWritten());
        // The first set in the list supplies the expected bytes, and the others are compared with
        // them.
        if (expected.empty()) {
          expected = buffer;
        } else {
          EXPECT_EQ(buffer, expected) << k.name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vizora

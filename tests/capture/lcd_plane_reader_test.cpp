/*
 * Checks on two levels how LCD controller planes become capture frames. The table-driven tests
 * build a PlaneRecord by hand over vectors and pass it to PlaneToFrame, so formats and clipping
 * are checked without a controller. The LcdPlaneReader tests set registers and frame descriptors
 * in a simulated controller, call RefreshPlanes, and then look at the plane records and the count
 * of live mappings. A register change shows in the records only after the next RefreshPlanes.
 * Convert pre-fills its output with 0xEE, so a byte written past the frame is noticed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/lcd_plane_reader.h"
#include "simulated_lcd_controller.h"

namespace vizora {
namespace {

using testing::MakeSimulatedReader;
using testing::SimulatedLcdController;

// Addresses of the simulated memory. Frames start off a 256-byte boundary, as the
// controller allows, so a window onto them begins some bytes earlier.
constexpr uint32_t kDescriptors = 0xA0000000;
// The descriptors share one small region without overlapping, while the frames lie about a
// megabyte apart. The largest frame here, 320 x 240 x 2 = 153600 bytes, therefore ends well before
// the next plane's pixels.
constexpr uint32_t kBaseDescriptor = kDescriptors + 0x000;
constexpr uint32_t kOverlay1Descriptor = kDescriptors + 0x130;
constexpr uint32_t kOverlay2Descriptor = kDescriptors + 0x250;
constexpr uint32_t kCbDescriptor = kDescriptors + 0x310;
constexpr uint32_t kCrDescriptor = kDescriptors + 0x440;
// This frame lies 0x48 = 72 bytes past 0xA0100000, so in a window that starts on that boundary the
// first pixel is at byte 72.
constexpr uint32_t kBaseFrame = 0xA0100048;
constexpr uint32_t kOverlay1Frame = 0xA0200010;
constexpr uint32_t kOverlay2Frame = 0xA03000F0;
constexpr uint32_t kCbFrame = 0xA0400004;
constexpr uint32_t kCrFrame = 0xA0500084;

constexpr uint32_t kEnabled = 1u << 31;

// Sizes are stored less one in ten-bit fields: 176 x 144 puts 175 in bits 0-9 and 143 in bits
// 10-19. Width and height must be 1 to 1024, since 0 would wrap round and a larger value would
// spill into the next field.
uint32_t OverlayC1(uint32_t width, uint32_t height, uint32_t bpp) {
  return kEnabled | bpp << 20 | (height - 1) << 10 | (width - 1);
}
// Position (8, 20) with format 4 becomes 4 << 20 | 20 << 10 | 8. Coordinates must stay below 1024,
// or they run into the field above.
uint32_t OverlayC2(uint32_t x, uint32_t y, uint32_t format) { return format << 20 | y << 10 | x; }

// No enable bit is set here: the base plane is what remains when neither overlay can be used. The
// set bits above each size catch a reader that forgets to mask them off, and the 0x11 fill tells
// base pixels from the 0x22 of overlay 1.
void SetUpBase(SimulatedLcdController& lcd, uint32_t width, uint32_t height, uint32_t lccr3, uint32_t bytes) {
  lcd.SetRegister(lcd::kLccr1, 0xABCDE000u | (width - 1));  // the timing bits above do not matter
  lcd.SetRegister(lcd::kLccr2, 0xFEDCB000u | (height - 1));
  lcd.SetRegister(lcd::kLccr3, lccr3);
  std::memset(lcd.AttachFrame(lcd::kFdadr0, kBaseDescriptor, kBaseFrame, bytes), 0x11, bytes);
}

// The plane as the reader finds it, on its own, converted into a frame.
struct Converted {
  bool produced;
  CaptureFrame frame;
  // Backs frame.data. Moving a Converted keeps the heap block and so the pointer; a copy's
  // frame.data would still point into the source.
  std::vector<uint8_t> bytes;
};

// The default capacity is far above the largest frame converted through it, 176 x 144 x 2 = 50688
// bytes, so the plane alone decides the frame's size.
Converted Convert(const PlaneRecord& plane, int index, size_t capacity = 614400) {
  Converted out{false, {}, std::vector<uint8_t>(capacity, 0xEE)};
  out.frame.data = out.bytes.data();
  out.produced = PlaneToFrame(plane, index, capacity, out.frame);
  return out;
}

// Writes the low byte first, as 16-bit pixels lie in little-endian memory: 0x1234 becomes 0x34,
// 0x12.
std::vector<uint8_t> Words16(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

// One plane in each format the recorder reads, 4 x 1 pixels, with the frame it must give.
struct PlaneCase {
  const char* name;
  // Matters for 16-bit RGB, where the same depth code means RGB565 on the base plane and RGB555 on
  // an overlay.
  int index;
  uint32_t format;
  uint32_t bpp;
  std::vector<uint8_t> pixels;
  int32_t frameFormat;
  // Empty means the format must be refused; otherwise it holds 4 pixels x 2 bytes = 8 bytes.
  std::vector<uint8_t> expected;
};

// 18-bit pixels 6-6-6: white, full red, full green, full blue; 19-bit adds bit 18.
constexpr uint32_t kRgb666[] = {0x3FFFF, 0x3F000, 0x00FC0, 0x0003F};
// Red and blue lose their lowest bit and green keeps all six: 0x3F000 is red 63, which becomes 31
// << 11 = 0xF800, while 0x00FC0 is green 63, giving 63 << 5 = 0x07E0.
const std::vector<uint8_t> kRgb565Of666 = Words16({0xFFFF, 0xF800, 0x07E0, 0x001F});

// The extra bits lie above bit 17 and must not reach the result. Full red with bit 18 set is
// 0x7F000, which packs into three bytes as 0x00, 0xF0, 0x07.
std::vector<uint8_t> Pack666(int bytesPerPixel, uint32_t extraBits) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : kRgb666) {
    const uint32_t pixel = v | extraBits;
    for (int i = 0; i < bytesPerPixel; ++i) bytes.push_back(static_cast<uint8_t>(pixel >> (8 * i)));
  }
  return bytes;
}

// GoogleTest finds this by argument-dependent lookup when it reports a parameter; without it the
// report would show the raw bytes of the struct.
void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }

class PlaneFormats : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(PlaneFormats, ConvertsEveryFormatAndDepthTheRecorderReads) {
  const PlaneCase& c = GetParam();
  PlaneRecord plane;
  plane.present = true;
  plane.width = 4;
  plane.height = 1;
  plane.format = c.format;
  plane.bppCode = c.bpp;
  // The record only points into the case's own vector, which is exactly four pixels long, so there
  // is nothing to map or release.
  plane.pixels = FrameMemory{c.pixels.data(), c.pixels.data(), c.pixels.size()};
  const Converted out = Convert(plane, c.index);
  // Refused formats end here, because there is no frame whose size or bytes could be compared.
  ASSERT_EQ(out.produced, !c.expected.empty());
  if (c.expected.empty()) return;
  EXPECT_EQ(out.frame.width, 4u);
  EXPECT_EQ(out.frame.height, 1u);
  EXPECT_EQ(out.frame.format, c.frameFormat);
  EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 8), c.expected);
  EXPECT_EQ(out.bytes[8], 0xEE) << "wrote past the frame";
}

// In the packed case the first pair averages Cb to (100 + 103) / 2 = 101 and Cr to (200 + 51) / 2
// = 125, and keeps both luma values, 10 and 20. Depth codes 5 and 6 are the 18-bit layouts in 4
// and 3 bytes; 7 and 8 are the 19-bit ones. The lambda turns each name into part of the test name,
// so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaneFormats,
    ::testing::Values(
        PlaneCase{"BaseRgb16", kBasePlane, 0, 4, Words16({0x1234, 0xF800, 0x07E0, 0x8001}), kRgb565,
                  Words16({0x1234, 0xF800, 0x07E0, 0x8001})},
        PlaneCase{"OverlayRgb16", kOverlay1, 0, 4, Words16({0x7C00, 0x03E0, 0x001F, 0x8000}), kRgb555,
                  Words16({0x7C00, 0x03E0, 0x001F, 0x8000})},
        // The fourth byte of 32-bit pixels carries nothing.
        PlaneCase{"Rgb18In32", kBasePlane, 0, 5, Pack666(4, 0xA5000000), kRgb565, kRgb565Of666},
        PlaneCase{"Rgb19In32", kOverlay2, 0, 7, Pack666(4, 0x40000), kRgb565, kRgb565Of666},
        PlaneCase{"Rgb18In24", kBasePlane, 0, 6, Pack666(3, 0), kRgb565, kRgb565Of666},
        PlaneCase{"Rgb19In24", kOverlay1, 0, 8, Pack666(3, 0x40000), kRgb565, kRgb565Of666},
        // Y, Cb, Cr, unused per pixel: chroma of a pair is averaged, rounding down.
        PlaneCase{"PackedYcbcr", kOverlay2, 1, 4,
                  {10, 100, 200, 99, 20, 103, 51, 77, 30, 0, 255, 0, 40, 255, 0, 0}, kUyvy422,
                  {101, 10, 125, 20, 127, 30, 127, 40}},
        PlaneCase{"Rgb12NotRead", kBasePlane, 0, 3, Words16({1, 2, 3, 4}), kRgb565, {}},
        PlaneCase{"FormatFiveNotRead", kOverlay2, 5, 4, Words16({1, 2, 3, 4}), kRgb565, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Planar planes of 4 x 4 pixels: Y sample i is i, Cb is 100 + i, Cr is 200 + i.
struct PlanarCase {
  const char* name;
  uint32_t format;
  // Samples in each of the Cb and Cr planes for 16 pixels: 16 at full resolution, 8 with half the
  // columns, 4 with half the rows as well.
  size_t chromaSamples;
  std::vector<std::vector<uint8_t>> rows;  // expected (Cb, Y, Cr, Y) of each output row
};

void PrintTo(const PlanarCase& c, std::ostream* os) { *os << c.name; }

class PlanarFormats : public ::testing::TestWithParam<PlanarCase> {};

// Each sample's value gives its index, so an expected row shows directly which samples were read.
// Unlike the packed format, a planar pair carries one luma sample twice: pixels 0 and 1 both get Y
// 0, and pixels 2 and 3 both get Y 2.
TEST_P(PlanarFormats, TakeEverySecondLumaSampleAndTheirChroma) {
  const PlanarCase& c = GetParam();
  std::vector<uint8_t> luma(16), cb(c.chromaSamples), cr(c.chromaSamples);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(100 + i), cr[i] = static_cast<uint8_t>(200 + i);
  PlaneRecord plane;
  plane.present = true;
  plane.width = 4;
  plane.height = 4;
  plane.format = c.format;
  plane.pixels = FrameMemory{luma.data(), luma.data(), luma.size()};
  plane.cb = FrameMemory{cb.data(), cb.data(), cb.size()};
  plane.cr = FrameMemory{cr.data(), cr.data(), cr.size()};

  const Converted out = Convert(plane, kOverlay2);
  ASSERT_TRUE(out.produced);
  EXPECT_EQ(out.frame.format, kUyvy422);
  for (size_t row = 0; row < 4; ++row) {
    // Output rows follow each other without padding, 4 pixels x 2 bytes = 8 bytes apart.
    EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + row * 8, out.bytes.begin() + row * 8 + 8), c.rows[row])
        << "row " << row;
  }

  // Only Cr is taken away from a record that has just been converted, so the refusal can have no
  // other cause.
  plane.cr = FrameMemory{};
  EXPECT_FALSE(Convert(plane, kOverlay2).produced) << "a planar plane needs all three planes";
}

// The cases differ in how chroma is stepped. Row 0 of 4:4:4 uses chroma samples 0 and 2, skipping
// one as luma does, while 4:2:2 uses 0 and 1. In 4:2:0 rows 0 and 1 both use samples 0 and 1, and
// rows 2 and 3 both use 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanarFormats,
    ::testing::Values(PlanarCase{"Planar444", 2, 16,
                                 {{100, 0, 200, 0, 102, 2, 202, 2},
                                  {104, 4, 204, 4, 106, 6, 206, 6},
                                  {108, 8, 208, 8, 110, 10, 210, 10},
                                  {112, 12, 212, 12, 114, 14, 214, 14}}},
                      PlanarCase{"Planar422", 3, 8,
                                 {{100, 0, 200, 0, 101, 2, 201, 2},
                                  {102, 4, 202, 4, 103, 6, 203, 6},
                                  {104, 8, 204, 8, 105, 10, 205, 10},
                                  {106, 12, 206, 12, 107, 14, 207, 14}}},
                      PlanarCase{"Planar420", 4, 4,
                                 {{100, 0, 200, 0, 101, 2, 201, 2},
                                  {100, 4, 200, 4, 101, 6, 201, 6},
                                  {102, 8, 202, 8, 103, 10, 203, 10},
                                  {102, 12, 202, 12, 103, 14, 203, 14}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 176 x 144 video overlay in planar 4:2:0, found through the controller.
TEST(LcdPlaneReader, VideoOverlayIn420GivesEachChromaRowToTwoOutputRows) {
  auto [lcd, reader] = MakeSimulatedReader();
  constexpr uint32_t kWidth = 176, kHeight = 144;
  lcd->SetRegister(lcd::kOvl2c1, OverlayC1(kWidth, kHeight, 4));
  lcd->SetRegister(lcd::kOvl2c2, OverlayC2(8, 20, 4));
  uint8_t* luma = lcd->AttachFrame(lcd::kFdadr2, kOverlay2Descriptor, kOverlay2Frame, kWidth * kHeight);
  uint8_t* cb = lcd->AttachFrame(lcd::kFdadr3, kCbDescriptor, kCbFrame, kWidth * kHeight / 4);
  uint8_t* cr = lcd->AttachFrame(lcd::kFdadr4, kCrDescriptor, kCrFrame, kWidth * kHeight / 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    // The patterns tell the planes and positions apart: luma follows x + y modulo 256 (175 + 143 =
    // 318 is stored as 62), Cb holds its row and Cr counts down along the row. Swapped planes or a
    // wrong row length therefore show up.
    for (uint32_t x = 0; x < kWidth; ++x) luma[y * kWidth + x] = static_cast<uint8_t>(x + y);
  }
  for (uint32_t row = 0; row < kHeight / 2; ++row) {
    for (uint32_t k = 0; k < kWidth / 2; ++k) {
      cb[row * kWidth / 2 + k] = static_cast<uint8_t>(row);
      cr[row * kWidth / 2 + k] = static_cast<uint8_t>(255 - k);
    }
  }

  reader->RefreshPlanes();
  const PlaneRecord& plane = reader->plane(kOverlay2);
  ASSERT_TRUE(plane.present);
  EXPECT_EQ(plane.x, 8u);
  EXPECT_EQ(plane.y, 20u);
  const Converted out = Convert(plane, kOverlay2);
  ASSERT_TRUE(out.produced);
  EXPECT_EQ(out.frame.width, kWidth);
  EXPECT_EQ(out.frame.height, kHeight);
  EXPECT_EQ(out.frame.format, kUyvy422);
  int wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t k = 0; k < kWidth / 2; ++k) {
      // A row has 88 pairs of 4 bytes. Pair 3 of row 2 starts at (2 * 88 + 3) * 4 = 716 and must
      // read Cb 1, Y 8, Cr 252, Y 8.
      const uint8_t* pair = out.bytes.data() + (y * kWidth / 2 + k) * 4;
      const uint8_t luma0 = static_cast<uint8_t>(2 * k + y);
      // Counting mismatches gives one failure for a broken conversion instead of up to 144 x 88 =
      // 12672 of them.
      if (pair[0] != y / 2 || pair[1] != luma0 || pair[2] != 255 - k || pair[3] != luma0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(out.bytes[kWidth * kHeight * 2], 0xEE);
  EXPECT_EQ(lcd->misalignedRequests(), 0);
}

// Overlay 2 over overlay 1 over the base plane; one plane mapped at a time.
TEST(LcdPlaneReader, RefreshKeepsOnlyTheTopmostEnabledPlaneMapped) {
  auto [lcd, reader] = MakeSimulatedReader();
  // 320 x 240, bpp code 1 + 8 from bit 29 (= 9), format 2 in bits 31-30.
  SetUpBase(*lcd, 320, 240, 0x80000000u | 1u << 29 | 1u << 24, 320 * 240 * 2);
  std::memset(lcd->AttachFrame(lcd::kFdadr1, kOverlay1Descriptor, kOverlay1Frame, 64 * 32 * 2), 0x22, 64 * 32 * 2);
  const uint32_t overlay2Bytes = 176 * 144;
  // Both overlays now have descriptors and memory, but their control registers are not yet set.
  // The first refresh must go by the enable bit and not by the presence of a frame.
  lcd->AttachFrame(lcd::kFdadr2, kOverlay2Descriptor, kOverlay2Frame, overlay2Bytes);
  lcd->AttachFrame(lcd::kFdadr3, kCbDescriptor, kCbFrame, overlay2Bytes / 4);
  lcd->AttachFrame(lcd::kFdadr4, kCrDescriptor, kCrFrame, overlay2Bytes / 4);
  const auto presentPlanes = [&] {
    return std::vector<bool>{reader->plane(0).present, reader->plane(1).present, reader->plane(2).present};
  };

  reader->RefreshPlanes();
  EXPECT_EQ(presentPlanes(), (std::vector<bool>{true, false, false}));
  const PlaneRecord& base = reader->plane(kBasePlane);
  EXPECT_EQ(base.width, 320u);
  EXPECT_EQ(base.height, 240u);
  EXPECT_EQ(base.bppCode, 9u);
  EXPECT_EQ(base.format, 2u);
  EXPECT_EQ(base.pixels.length, 320u * 240 * 2);
  EXPECT_EQ(base.pixels.data[0], 0x11);
  EXPECT_EQ(lcd->liveMappings(), 2u);  // registers and the base plane

  lcd->SetRegister(lcd::kOvl1c1, OverlayC1(64, 32, 4));
  lcd->SetRegister(lcd::kOvl1c2, OverlayC2(10, 12, 3));  // overlay 1 ignores a format
  reader->RefreshPlanes();
  EXPECT_EQ(presentPlanes(), (std::vector<bool>{false, true, false}));
  const PlaneRecord& overlay1 = reader->plane(kOverlay1);
  EXPECT_EQ(overlay1.format, 0u);
  EXPECT_EQ(overlay1.x, 10u);
  EXPECT_EQ(overlay1.y, 12u);
  EXPECT_EQ(overlay1.pixels.data[0], 0x22);
  // The total stays at two because the base plane's window was released when overlay 1 took its
  // place.
  EXPECT_EQ(lcd->liveMappings(), 2u);

  lcd->SetRegister(lcd::kOvl2c1, OverlayC1(176, 144, 4));
  lcd->SetRegister(lcd::kOvl2c2, OverlayC2(0, 0, 4));
  reader->RefreshPlanes();
  EXPECT_EQ(presentPlanes(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(lcd->liveMappings(), 4u);  // registers, Y, Cb, Cr

  // The geometry is the one read when the plane was mapped.
  lcd->SetRegister(lcd::kOvl2c1, OverlayC1(32, 32, 4));
  // Overlay 2 is still enabled and mapped, so the refresh leaves its record alone and the new 32 x
  // 32 size is not taken up.
  reader->RefreshPlanes();
  EXPECT_EQ(reader->plane(kOverlay2).width, 176u);

  // Clearing the register drops the enable bit, so the three windows of overlay 2 must go and
  // overlay 1 is mapped again.
  lcd->SetRegister(lcd::kOvl2c1, 0);
  reader->RefreshPlanes();
  EXPECT_EQ(presentPlanes(), (std::vector<bool>{false, true, false}));
  lcd->SetRegister(lcd::kOvl1c1, 0);
  reader->RefreshPlanes();
  EXPECT_EQ(presentPlanes(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(lcd->liveMappings(), 2u);

  // Destroying the reader must release the register window as well as the current plane, which
  // brings the count to zero.
  reader.reset();
  EXPECT_EQ(lcd->liveMappings(), 0u);
  EXPECT_EQ(lcd->misalignedRequests(), 0);
  EXPECT_EQ(lcd->unknownReleases(), 0);
}

TEST(LcdPlaneReader, APlaneWhoseMemoryCannotBeMappedIsReleased) {
  auto [lcd, reader] = MakeSimulatedReader();
  SetUpBase(*lcd, 16, 8, 4u << 24, 16 * 8 * 2);
  // Overlay 2 enabled, but its descriptor names memory that is not there.
  lcd->SetRegister(lcd::kOvl2c1, OverlayC1(16, 8, 4));
  // SetDescriptor writes a descriptor without the memory behind it, which AttachFrame would
  // supply. The descriptor can be read, but mapping the frame it names fails.
  lcd->SetDescriptor(kOverlay2Descriptor, kOverlay2Frame, 16 * 8 * 2);
  lcd->SetRegister(lcd::kFdadr2, kOverlay2Descriptor);
  reader->RefreshPlanes();
  EXPECT_FALSE(reader->plane(kOverlay2).present);
  EXPECT_TRUE(reader->plane(kBasePlane).present) << "the next plane down is used instead";
  EXPECT_EQ(lcd->liveMappings(), 2u);

  // Descriptors without a source address or without a length name no frame.
  for (auto [source, length] : {std::pair{0u, 64u}, std::pair{kBaseFrame, 0u}}) {
    lcd->SetDescriptor(kBaseDescriptor, source, length);
    EXPECT_EQ(reader->MapFrameMemory(kBaseDescriptor).data, nullptr);
  }
  // Still the registers and the base plane: the failed calls must not leave behind a window they
  // opened to read the descriptor.
  EXPECT_EQ(lcd->liveMappings(), 2u);

  // A planar overlay whose Cr plane cannot be mapped stays, but gives no frame.
  auto [lcd2, reader2] = MakeSimulatedReader();
  SetUpBase(*lcd2, 16, 8, 4u << 24, 16 * 8 * 2);
  lcd2->SetRegister(lcd::kOvl2c1, OverlayC1(16, 8, 4));
  lcd2->SetRegister(lcd::kOvl2c2, OverlayC2(0, 0, 3));
  lcd2->AttachFrame(lcd::kFdadr2, kOverlay2Descriptor, kOverlay2Frame, 16 * 8);
  lcd2->AttachFrame(lcd::kFdadr3, kCbDescriptor, kCbFrame, 16 * 8 / 2);
  lcd2->SetDescriptor(kCrDescriptor, kCrFrame, 16 * 8 / 2);
  lcd2->SetRegister(lcd::kFdadr4, kCrDescriptor);
  reader2->RefreshPlanes();
  // The Y plane alone decides whether the overlay is present; the missing Cr plane matters only on
  // conversion.
  ASSERT_TRUE(reader2->plane(kOverlay2).present);
  EXPECT_FALSE(Convert(reader2->plane(kOverlay2), kOverlay2).produced);
  lcd2->SetRegister(lcd::kOvl2c1, 0);
  reader2->RefreshPlanes();
  // The Y and Cb windows of the half-mapped overlay must be gone too, leaving the registers and
  // the base plane.
  EXPECT_EQ(lcd2->liveMappings(), 2u);
}

TEST(LcdPlaneReader, NoRegisterWindowFindsNoPlane) {
  LcdPlaneReader reader(nullptr);
  EXPECT_FALSE(reader.hasRegisterWindow());
  reader.RefreshPlanes();
  for (int index = 0; index < 3; ++index) EXPECT_FALSE(reader.plane(index).present);
}

// Copies stay inside the plane memory the descriptor gives and inside the frame.
struct ClipCase {
  const char* name;
  uint32_t format;
  uint32_t bpp;
  size_t bytesPerPixel;  // of the luma or RGB plane
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class PlaneClipping : public ::testing::TestWithParam<ClipCase> {};

// Converts one record twice, first with too little source memory and then into too small a frame.
// The first keeps the full height, while the second lowers it to the rows that fit.
TEST_P(PlaneClipping, ShortPlaneMemoryLeavesZerosAndSmallFrameDropsRows) {
  const ClipCase& c = GetParam();
  constexpr uint32_t kWidth = 16, kHeight = 10;
  const bool planar = c.format >= 2;
  // The plane memory holds only 3 of the 10 rows; for planar planes the Cr plane too.
  const size_t shortRows = 3;
  std::vector<uint8_t> pixels(kWidth * shortRows * c.bytesPerPixel, 0x40);
  // Cb has a full 160 bytes, enough even for 4:4:4, so only the luma and Cr planes run short.
  std::vector<uint8_t> chroma(planar ? kWidth * kHeight : 0, 0x80);
  std::vector<uint8_t> shortChroma(planar ? kWidth * shortRows / 2 : 0, 0x90);
  PlaneRecord plane;
  plane.present = true;
  plane.width = kWidth;
  plane.height = kHeight;
  plane.format = c.format;
  plane.bppCode = c.bpp;
  // Each vector is a heap block of exactly its size: a read past one shows under ASan.
  plane.pixels = FrameMemory{pixels.data(), pixels.data(), pixels.size()};
  if (planar) {
    plane.cb = FrameMemory{chroma.data(), chroma.data(), chroma.size()};
    plane.cr = FrameMemory{shortChroma.data(), shortChroma.data(), shortChroma.size()};
  }

  const Converted whole = Convert(plane, kBasePlane);
  ASSERT_TRUE(whole.produced);
  EXPECT_EQ(whole.frame.height, kHeight);
  const size_t frameBytes = size_t{kWidth} * kHeight * 2;
  EXPECT_NE(whole.bytes[0], 0);
  EXPECT_EQ(whole.bytes[frameBytes - 1], 0) << "rows the plane memory lacks come out black";
  EXPECT_EQ(whole.bytes[frameBytes], 0xEE);

  // A frame buffer with room for 4 rows and a bit: 4 rows, nothing beyond.
  const size_t capacity = kWidth * 2 * 4 + 6;
  auto small = std::make_unique<uint8_t[]>(capacity);
  CaptureFrame frame{0, 0, 0, small.get()};
  ASSERT_TRUE(PlaneToFrame(plane, kBasePlane, capacity, frame));
  EXPECT_EQ(frame.height, 4u);
  EXPECT_EQ(frame.width, kWidth);
}

INSTANTIATE_TEST_SUITE_P(Table, PlaneClipping,
                         ::testing::Values(ClipCase{"Rgb16", 0, 4, 2}, ClipCase{"Rgb18In32", 0, 5, 4},
                                           ClipCase{"Rgb18In24", 0, 6, 3}, ClipCase{"PackedYcbcr", 1, 0, 4},
                                           ClipCase{"Planar420", 4, 0, 1}, ClipCase{"Planar444", 2, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vizora

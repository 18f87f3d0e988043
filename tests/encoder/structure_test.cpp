// The byte layout of the streams: segments, restart intervals, scan script, zero
// fill, thumbnail segments and the output bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/encoder/encoder_test_support.h"

namespace ovlenc_test {
namespace {

// Keeps the stream order, so index 0 is the first segment with that marker.
std::vector<Segment> Only(const std::vector<Segment>& all, uint8_t marker) {
  std::vector<Segment> out;
  for (const Segment& s : all)
    if (s.marker == marker) out.push_back(s);
  return out;
}

// JPEG stores 16-bit values high byte first: 0x00 0x32 is 50.
int Word(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Builds the picture from the record's own kind and size, so input and parameters cannot disagree.
EncodeResult EncodePicture(const JpegEncoderParams& p) {
  return EncodeOnce(p, MakePicture(p.inputKind, p.width, p.height).input);
}

TEST(BaselineLayout, PaddedPictureKeepsItsSizeAndRestartsPerMcuRow) {
  // 100x50 at 4:2:0 pads to 112x64: 7 MCUs per row, 4 MCU rows.
  const EncodeResult r = EncodePicture(Params(OVLENC_INPUT_YUV420_PLANAR, 100, 50));
  ASSERT_EQ(r.encoded, 0);
  const std::vector<Segment> s = ParseSegments(r.stream);
  // SOI, JFIF, two DQT, SOF0, DRI, four DHT, SOS, then restart markers and EOI. Four MCU rows need
  // only three restart markers, since they stand between rows and none follows the last.
  const std::vector<uint8_t> expectedOrder = {0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xDD, 0xC4, 0xC4,
                                              0xC4, 0xC4, 0xDA, 0xD0, 0xD1, 0xD2, 0xD9};
  std::vector<uint8_t> order;
  for (const Segment& seg : s) order.push_back(seg.marker);
  EXPECT_EQ(order, expectedOrder);

  const Segment sof = Only(s, 0xC0)[0];
  // 8 bytes of fixed fields and 3 for each of three components.
  EXPECT_EQ(sof.length, 17u);
  // Byte 0 of the payload is the sample precision, so height starts at 1 and width at 3. The frame
  // header keeps the true size, not the padded 112x64, so that decoders crop the padding.
  EXPECT_EQ(Word(sof.payload + 1), 50);
  EXPECT_EQ(Word(sof.payload + 3), 100);
  EXPECT_EQ(sof.payload[7], 0x22);  // component 1 samples 2x2, table 0
  EXPECT_EQ(sof.payload[8], 0);
  EXPECT_EQ(sof.payload[10], 0x11);
  EXPECT_EQ(sof.payload[11], 1);
  // The restart interval counts MCUs, so one MCU row is 7.
  EXPECT_EQ(Word(Only(s, 0xDD)[0].payload), 7);
  EXPECT_EQ(Only(s, 0xDA)[0].length, 12u);
  // 2 bytes of SOI, 2 of marker and the segment's 16; the count is explicit because the data
  // contains zero bytes.
  const std::string jfif(reinterpret_cast<const char*>(r.stream.data()), 20);
  EXPECT_EQ(jfif, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20));
}

TEST(BaselineLayout, GreyPictureHasOneTableOfEach) {
  const EncodeResult r = EncodePicture(Params(OVLENC_INPUT_GREY, 17, 9));
  ASSERT_EQ(r.encoded, 0);
  const std::vector<Segment> s = ParseSegments(r.stream);
  EXPECT_EQ(Only(s, 0xDB).size(), 1u);
  const std::vector<Segment> dht = Only(s, 0xC4);
  ASSERT_EQ(dht.size(), 2u);
  // The high four bits give the class and the low four the table number: 0x00 is DC table 0, 0x10
  // is AC table 0.
  EXPECT_EQ(dht[0].payload[0], 0x00);
  EXPECT_EQ(dht[1].payload[0], 0x10);
  // One component instead of three: 8 + 3 bytes here, and 6 + 2 in the scan header below.
  EXPECT_EQ(Only(s, 0xC0)[0].length, 11u);
  EXPECT_EQ(Only(s, 0xDA)[0].length, 8u);
}

TEST(BaselineLayout, RgbPictureCarriesTheAdobeSegment) {
  const EncodeResult r = EncodePicture(Params(OVLENC_INPUT_RGB24_AS_RGB, 9, 9));
  ASSERT_EQ(r.encoded, 0);
  const std::string adobe(reinterpret_cast<const char*>(r.stream.data()), 18);
  // The literal is split after \x0E because the A of Adobe is a hex digit and would be read as
  // part of the escape. The last byte, 0, declares that no colour transform was applied.
  EXPECT_EQ(adobe, std::string("\xFF\xD8\xFF\xEE\x00\x0E" "Adobe\x00\x65\x00\x00\x00\x00\x00", 18));
}

TEST(BaselineLayout, RestartMarkersCycleThroughEight) {
  // At 8 pixels wide every MCU row is a single block; 19 rows give 18 markers, so the numbering
  // wraps twice and ends on 1.
  const EncodeResult r = EncodePicture(Params(OVLENC_INPUT_GREY, 8, 8 * 19));
  ASSERT_EQ(r.encoded, 0);
  std::vector<int> restarts;
  for (const Segment& seg : ParseSegments(r.stream))
    if (seg.marker >= 0xD0 && seg.marker <= 0xD7) restarts.push_back(seg.marker - 0xD0);
  ASSERT_EQ(restarts.size(), 18u);
  for (size_t i = 0; i < restarts.size(); ++i) EXPECT_EQ(restarts[i], static_cast<int>(i % 8));
}

// One scan header, with the restart interval in force when it was read: -1 if no DRI came before
// it, 0 if restarts were switched off.
struct Scan {
  int components;
  int firstComponent;
  int ss, se;
  int restartInterval;
};

// A DRI stays valid until the next one, so the interval is carried from scan to scan rather than
// reset.
std::vector<Scan> ScansOf(const std::vector<Segment>& s) {
  std::vector<Scan> scans;
  int interval = -1;
  for (const Segment& seg : s) {
    if (seg.marker == 0xDD) interval = Word(seg.payload);
    if (seg.marker != 0xDA) continue;
    const int n = seg.payload[0];
    // Each component takes two bytes after the count, so the band limits follow at 1 + 2n and 2 +
    // 2n: bytes 7 and 8 for three components, 3 and 4 for one.
    scans.push_back({n, seg.payload[1], seg.payload[1 + 2 * n], seg.payload[2 + 2 * n], interval});
    EXPECT_EQ(seg.payload[3 + 2 * n], 0);  // no successive approximation
  }
  return scans;
}

TEST(ProgressiveLayout, ColourPictureHasTenScansInOrder) {
  // 100x50 at 4:2:0: 7 MCUs per row; luminance 13 block columns once the padding
  // column is left out, chrominance 7.
  const EncodeResult r = EncodePicture(Params(OVLENC_INPUT_RGB24, 100, 50, 90, OVLENC_PROGRESSIVE));
  ASSERT_EQ(r.encoded, 0);
  const std::vector<Segment> s = ParseSegments(r.stream);
  ASSERT_EQ(Only(s, 0xC2).size(), 1u);
  for (const Segment& dht : Only(s, 0xC4)) {
    // Length field, class byte and 16 code counts take 19 bytes. That leaves 160 symbols in an AC
    // table (0xB3 = 179) and 12 in a DC table (0x1F = 31).
    EXPECT_EQ(dht.length, (dht.payload[0] & 0x10) ? 0xB3u : 0x1Fu);
  }
  const std::vector<Scan> scans = ScansOf(s);
  // The DC scan interleaves all components and counts its interval in MCUs; a scan of one
  // component counts blocks. The first AC band therefore restarts every four block rows (13 * 4 =
  // 52 for luminance), the second every eight, and the last not at all.
  const std::vector<Scan> expected = {
      {3, 1, 0, 0, 7},
      {1, 1, 1, 5, 13 * 4}, {1, 2, 1, 5, 7 * 4}, {1, 3, 1, 5, 7 * 4},
      {1, 1, 6, 15, 13 * 8}, {1, 2, 6, 15, 7 * 8}, {1, 3, 6, 15, 7 * 8},
      {1, 1, 16, 63, 0}, {1, 2, 16, 63, 0}, {1, 3, 16, 63, 0}};
  // Fatal, because the loop indexes both lists by the same count.
  ASSERT_EQ(scans.size(), expected.size());
  for (size_t i = 0; i < scans.size(); ++i) {
    EXPECT_EQ(scans[i].components, expected[i].components) << i;
    EXPECT_EQ(scans[i].firstComponent, expected[i].firstComponent) << i;
    EXPECT_EQ(scans[i].ss, expected[i].ss) << i;
    EXPECT_EQ(scans[i].se, expected[i].se) << i;
    EXPECT_EQ(scans[i].restartInterval, expected[i].restartInterval) << i;
  }
}

// The same bands as in colour, one scan each: DC, then AC up to 5, 15 and 63.
TEST(ProgressiveLayout, GreyPictureHasFourScans) {
  const EncodeResult r = EncodePicture(Params(OVLENC_INPUT_GREY, 17, 9, 90, OVLENC_PROGRESSIVE));
  ASSERT_EQ(r.encoded, 0);
  const std::vector<Scan> scans = ScansOf(ParseSegments(r.stream));
  ASSERT_EQ(scans.size(), 4u);
  EXPECT_EQ(scans[0].se, 0);
  EXPECT_EQ(scans[1].se, 5);
  EXPECT_EQ(scans[2].se, 15);
  EXPECT_EQ(scans[3].se, 63);
}

TEST(ProgressiveLayout, LongEndOfBandRunsDecode) {
  // 32768 flat blocks: the last band's run reaches 32767 and is written at once,
  // then a run of one ends the scan.
  const int width = 2048, height = 1024;
  // A flat picture has no AC coefficients, so every block joins an end-of-band run. 256 * 128
  // blocks are one more than the 32767 a single run can hold. Restarts cut runs short, so this
  // needs a scan without them.
  const std::vector<uint8_t> flat(static_cast<size_t>(width) * height, 77);
  const EncodeResult r = EncodeOnce(Params(OVLENC_INPUT_GREY, width, height, 75, OVLENC_PROGRESSIVE), flat);
  ASSERT_EQ(r.encoded, 0);
  const Decoded d = Decode(r.stream);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Psnr(d.plane[0], flat), 99);
}

TEST(StreamEnd, ZeroFillCompletesTheLastWord) {
  // Across qualities, the stream through EOI ends at every remainder modulo 4.
  bool seen[4] = {};
  const TestPicture picture = MakePicture(OVLENC_INPUT_GREY, 17, 9);
  for (int quality = 1; quality <= 100; ++quality) {
    const EncodeResult r = EncodeOnce(Params(OVLENC_INPUT_GREY, 17, 9, quality), picture.input);
    ASSERT_EQ(r.encoded, 0);
    // Stays 0 if the parser finds no EOI, which the check below turns into a failure.
    size_t eoiEnd = 0;
    ParseSegments(r.stream, &eoiEnd);
    ASSERT_GT(eoiEnd, 0u);
    const size_t fill = r.stream.size() - eoiEnd;
    EXPECT_EQ(r.stream.size() % 4, 0u);
    // There is always some fill: a stream ending at 203 gets one zero byte, and one ending at 200
    // gets four, not none.
    EXPECT_EQ(fill, 4 - eoiEnd % 4);
    for (size_t i = eoiEnd; i < r.stream.size(); ++i) EXPECT_EQ(r.stream[i], 0);
    seen[eoiEnd % 4] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

TEST(Thumbnails, RawRgbSegment) {
  // A flat colour picture: every thumbnail pixel is that colour again.
  const int width = 320, height = 240;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 200;
    rgb[i + 1] = 100;
    rgb[i + 2] = 50;
  }
  JpegEncoderParams p = Params(OVLENC_INPUT_RGB24, width, height);
  p.thumbnailEnable = 1;
  p.thumbnailType = OVLENC_THUMBNAIL_RGB;
  p.thumbnailWidth = 160;
  p.thumbnailHeight = 120;
  const EncodeResult r = EncodeOnce(p, rgb);
  ASSERT_EQ(r.encoded, 0);
  const std::vector<Segment> s = ParseSegments(r.stream);
  ASSERT_GE(s.size(), 3u);
  const Segment& thumb = s[2];
  EXPECT_EQ(thumb.offset, 20u);  // right after the JFIF segment
  // 160 * 120 * 3 = 57600 bytes of pixels and 10 of header, still within the 65535 a segment can
  // state.
  EXPECT_EQ(thumb.length, 57610u);
  // Width and height take one byte each: 0xA0 is 160 and 0x78 is 120. The pixels follow from byte
  // 8.
  EXPECT_EQ(thumb.payload[6], 0xA0);
  EXPECT_EQ(thumb.payload[7], 0x78);
  const uint8_t* pixels = thumb.payload + 8;
  for (int i = 0; i < 160 * 120; ++i) {
    ASSERT_NEAR(pixels[3 * i], 200, 3) << i;
    ASSERT_NEAR(pixels[3 * i + 1], 100, 3) << i;
    ASSERT_NEAR(pixels[3 * i + 2], 50, 3) << i;
  }
  ASSERT_TRUE(Decode(r.stream).ok);
}

TEST(Thumbnails, JpegThumbnailOfA422PictureIs420) {
  JpegEncoderParams p = Params(OVLENC_INPUT_YUV422_PLANAR, 64, 33);
  p.thumbnailEnable = 1;
  p.thumbnailType = OVLENC_THUMBNAIL_JPEG;
  p.thumbnailWidth = 20;
  p.thumbnailHeight = 10;
  const EncodeResult r = EncodePicture(p);
  ASSERT_EQ(r.encoded, 0);
  // Entry 2 follows SOI and the JFIF segment.
  const Segment thumb = ParseSegments(r.stream)[2];
  ASSERT_EQ(thumb.marker, 0xE0);
  // The segment reaches exactly to the picture's first DQT.
  EXPECT_EQ(r.stream[thumb.offset + 2 + thumb.length], 0xFF);
  // The offset points at the marker's FF and the length counts from two bytes later, so the next
  // marker is at offset + 2 + length. For the JFIF segment that is 2 + 2 + 16 = 20.
  EXPECT_EQ(r.stream[thumb.offset + 3 + thumb.length], 0xDB);
  const std::vector<uint8_t> embedded(thumb.payload + 6, thumb.payload + thumb.length - 2);
  const std::vector<Segment> inner = ParseSegments(embedded);
  const std::vector<Segment> sof = Only(inner, 0xC0);
  ASSERT_EQ(sof.size(), 1u);
  // 2x2 luminance sampling although the picture is 4:2:2, so the thumbnail's chroma is halved
  // vertically as well.
  EXPECT_EQ(sof[0].payload[7], 0x22);
  EXPECT_EQ(Word(sof[0].payload + 1), 10);
  EXPECT_EQ(Word(sof[0].payload + 3), 20);
  EXPECT_TRUE(Decode(embedded).ok);
}

// A segment length has 16 bits, which leaves at most 65535 - 8 = 65527 bytes for the embedded
// JPEG. One that does not fit costs only the thumbnail; the encode still succeeds.
TEST(Thumbnails, JpegThumbnailTooLargeForItsSegmentIsLeftOut) {
  JpegEncoderParams p = Params(OVLENC_INPUT_GREY, 256, 256, 100);
  p.thumbnailEnable = 1;
  p.thumbnailType = OVLENC_THUMBNAIL_JPEG;
  p.thumbnailWidth = 1024;
  p.thumbnailHeight = 512;
  const EncodeResult r = EncodeOnce(p, MakePicture(OVLENC_INPUT_GREY, 256, 256, 1, true).input);
  ASSERT_EQ(r.encoded, 0);
  const std::vector<Segment> s = ParseSegments(r.stream);
  EXPECT_EQ(s[2].marker, 0xDB);  // straight from JFIF to the tables
  EXPECT_TRUE(Decode(r.stream).ok);
}

TEST(Objects, EveryEncodeStartsAfreshAndRereadsCustomTables) {
  // One object, several pictures: predictions, restart numbering and the writer must
  // not carry over, and the custom tables are read again for every picture.
  uint16_t table[64];
  std::fill(std::begin(table), std::end(table), uint16_t{8});
  JpegEncoderParams p = Params(OVLENC_INPUT_YUV422_PLANAR, 40, 24, 80, OVLENC_PROGRESSIVE);
  p.customLumaTableFlag = 1;
  // The record holds a pointer to the table, so the array has to outlive the encoder and later
  // changes to it are visible through the record.
  p.customLumaTable = table;
  const TestPicture first = MakePicture(p.inputKind, 40, 24, 1);
  const TestPicture second = MakePicture(p.inputKind, 40, 24, 2);
  // Made by an object of its own, so it shows what an encoder without any history writes.
  const std::vector<uint8_t> expectedFirst = EncodeOnce(p, first.input).stream;

  JpegEncoder* encoder = nullptr;
  ASSERT_EQ(Factory()(&encoder, &p), 0);
  int32_t estimate = 0;
  encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &estimate);
  std::vector<uint8_t> output(static_cast<size_t>(estimate));
  // Copies the stream out, because the next call writes into the same output buffer.
  auto encode = [&](const TestPicture& picture) {
    uint32_t length = 0;
    EXPECT_EQ(encoder->Encode(encoder, picture.input.data(), output.data(), &length), 0);
    return std::vector<uint8_t>(output.begin(), output.begin() + length);
  };
  EXPECT_EQ(encode(first), expectedFirst);
  // The result is not needed; a different picture in between leaves state behind that could leak
  // into the next encode.
  encode(second);
  EXPECT_EQ(encode(first), expectedFirst);
  // Changed in place with no call to tell the encoder. Steps of 40 instead of 8 must shrink the
  // stream, and it must equal that of a new object given the same table.
  std::fill(std::begin(table), std::end(table), uint16_t{40});
  const std::vector<uint8_t> coarser = encode(first);
  EXPECT_LT(coarser.size(), expectedFirst.size());
  EXPECT_EQ(coarser, EncodeOnce(p, first.input).stream);
  encoder->Destroy(encoder);
}

TEST(OutputBound, StreamLargerThanTheEstimateFailsWithoutOverrun) {
  // Black and white noise at the highest quality: the worst input there is, and
  // more than the estimate allows.
  std::vector<uint8_t> noise(96 * 96 * 3);
  uint32_t state = 12345;
  for (uint8_t& v : noise) {
    state = state * 1664525u + 1013904223u;
    // Takes the top bit because the low bits of such a generator repeat after short periods.
    v = (state >> 31) ? 255 : 0;
  }
  for (int mode : {OVLENC_BASELINE, OVLENC_PROGRESSIVE}) {
    const JpegEncoderParams p = Params(OVLENC_INPUT_YUV444_PLANAR, 96, 96, 100, mode);
    // The factory accepts the record; only the encode fails, with no stream returned and the guard
    // untouched.
    const EncodeResult r = EncodeOnce(p, noise);
    EXPECT_EQ(r.created, 0);
    EXPECT_EQ(r.encoded, OVLENC_ERROR_OUTPUT_FULL);
    EXPECT_TRUE(r.stream.empty());
    EXPECT_TRUE(r.guardIntact);
  }
}

}  // namespace
}  // namespace ovlenc_test

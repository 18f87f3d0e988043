#include "media/avi_layout.h"

#include <algorithm>

namespace vizora {
namespace {

// Fills the header front to back; every field is named beside its write.
class HeaderWriter {
 public:
  explicit HeaderWriter(std::array<uint8_t, kAviHeaderBytes>& bytes) : bytes_(bytes) {}
  void U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[at_++] = static_cast<uint8_t>(value >> (8 * i));
  }
  void U16(uint16_t value) {
    bytes_[at_++] = static_cast<uint8_t>(value);
    bytes_[at_++] = static_cast<uint8_t>(value >> 8);
  }
  void Tag(const char (&tag)[5]) { U32(FourCc(tag[0], tag[1], tag[2], tag[3])); }
  void Zeros(uint32_t count) { at_ += count; }  // the array starts zeroed
  uint32_t at() const { return at_; }

 private:
  std::array<uint8_t, kAviHeaderBytes>& bytes_;
  uint32_t at_ = 0;
};

constexpr uint16_t kSoundChannels = 1;
constexpr uint32_t kSoundRate = 8000;
constexpr uint16_t kSoundBits = 16;
constexpr uint16_t kSoundBlockAlign = std::max(1, (kSoundBits + 7) / 8 * kSoundChannels);

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

std::array<uint8_t, kAviHeaderBytes> BuildAviHeader(const AviHeaderFields& f) {
  std::array<uint8_t, kAviHeaderBytes> bytes{};
  HeaderWriter w(bytes);
  const bool sound = f.soundBytes > 0;
  const uint32_t microseconds = f.frameIntervalMs * 1000;
  const auto width = static_cast<uint32_t>(f.width), height = static_cast<uint32_t>(f.height);

  w.Tag("RIFF");
  w.U32(f.riffSize);
  w.Tag("AVI ");
  w.Tag("LIST");
  w.U32(sound ? 292 : 192);  // hdrl list size
  w.Tag("hdrl");
  w.Tag("avih");
  w.U32(56);
  w.U32(microseconds);       // microseconds per frame
  w.U32(10'000'000);         // maximum bytes per second
  w.U32(0);                  // padding granularity
  w.U32(f.flags);
  w.U32(f.videoEntries);     // total frames
  w.U32(0);                  // initial frames
  w.U32(sound ? 2 : 1);      // streams
  w.U32(0);                  // suggested buffer size
  w.U32(width);
  w.U32(height);
  w.Zeros(16);               // reserved

  w.Tag("LIST");
  w.U32(116);                // video strl size
  w.Tag("strl");
  w.Tag("strh");
  w.U32(56);
  w.Tag("vids");
  w.Tag("mjpg");             // handler
  w.U32(0);                  // flags
  w.U16(0);                  // priority
  w.U16(0);                  // language
  w.U32(0);                  // initial frames
  w.U32(microseconds);       // scale
  w.U32(1'000'000);          // rate: frames per second = rate / scale
  w.U32(0);                  // start
  w.U32(f.videoEntries);     // length
  w.U32(0);                  // suggested buffer size
  w.U32(0xFFFFFFFF);         // quality -1
  w.U32(0);                  // sample size
  w.Zeros(8);                // frame rectangle
  w.Tag("strf");
  w.U32(40);
  w.U32(40);                 // BITMAPINFOHEADER size
  w.U32(width);
  w.U32(height);
  w.U16(1);                  // planes
  w.U16(24);                 // bit count
  w.Tag("MJPG");             // compression
  w.U32(width * height);     // image size
  w.Zeros(16);               // resolutions and colour counts

  if (sound) {
    w.Tag("LIST");
    w.U32(92);               // sound strl size
    w.Tag("strl");
    w.Tag("strh");
    w.U32(56);
    w.Tag("auds");
    w.U32(0);                // handler
    w.U32(0);                // flags
    w.U16(0);                // priority
    w.U16(0);                // language
    w.U32(0);                // initial frames
    w.U32(kSoundBlockAlign); // scale
    w.U32(kSoundRate * kSoundBlockAlign);  // rate: average bytes per second
    w.U32(0);                // start
    w.U32(f.soundBytes / kSoundBlockAlign);  // length in samples
    w.U32(0);                // suggested buffer size
    w.U32(0xFFFFFFFF);       // quality -1
    w.U32(kSoundBlockAlign); // sample size
    w.Zeros(8);              // frame rectangle
    w.Tag("strf");
    w.U32(16);
    w.U16(1);                // format tag: PCM
    w.U16(kSoundChannels);
    w.U32(kSoundRate);       // samples per second
    w.U32(kSoundRate * kSoundBlockAlign);  // average bytes per second
    w.U16(kSoundBlockAlign);
    w.U16(kSoundBits);
    w.Tag("JUNK");
    w.U32(16);
    w.Zeros(16);
  } else {
    w.Tag("JUNK");
    w.U32(116);
    w.Zeros(116);
  }

  w.Tag("LIST");
  w.U32(f.moviSize);
  w.Tag("movi");
  return bytes;
}

bool ReadPlaceholderHeader(std::span<const uint8_t, kAviHeaderBytes> header, AviHeaderFields& fields) {
  fields = AviHeaderFields{};
  fields.flags = 0;
  if (std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0; })) return true;
  if (Le32(header, 0) != FourCc('R', 'I', 'F', 'F') || Le32(header, 4) != 0 ||
      Le32(header, 8) != FourCc('A', 'V', 'I', ' ') || Le32(header, 24) != FourCc('a', 'v', 'i', 'h') ||
      Le32(header, 336) != FourCc('L', 'I', 'S', 'T') || Le32(header, 344) != FourCc('m', 'o', 'v', 'i')) {
    return false;
  }
  fields.frameIntervalMs = Le32(header, 32) / 1000;
  fields.flags = Le32(header, 44);
  fields.width = static_cast<int32_t>(Le32(header, 64));
  fields.height = static_cast<int32_t>(Le32(header, 68));
  return true;
}

}  // namespace vizora

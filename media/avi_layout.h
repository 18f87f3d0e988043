#pragma once
// The movie file's layout: a RIFF AVI file with one Motion-JPEG stream and, when
// there is sound, one PCM stream (8000 Hz, 16-bit, mono). A 348-byte header, the
// chunks of the "movi" list from offset 348 ("00dc" pictures, "01wb" sound, each
// padded to an even length), then the "idx1" index. All values little-endian.
//
// While a movie records, the header at the start of the file is a placeholder: the
// real header with RIFF size 0, no frames and no index flag. It keeps the picture
// size and frame interval, so that a movie left unfinished by a crash can be repaired.

#include <array>
#include <cstdint>
#include <span>

namespace vizora {

constexpr uint32_t kAviHeaderBytes = 348;      // where the first chunk starts
constexpr uint32_t kAviMoviOffset = 344;       // index offsets count from the "movi" tag
constexpr uint32_t kAviFileLimit = 2'000'000'000;
constexpr uint32_t kAviChunkHeaderBytes = 8;
constexpr uint32_t kAviIndexEntryBytes = 16;

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kVideoChunkId = FourCc('0', '0', 'd', 'c');
constexpr uint32_t kSoundChunkId = FourCc('0', '1', 'w', 'b');
constexpr uint32_t kIndexChunkId = FourCc('i', 'd', 'x', '1');

constexpr uint32_t kAviKeyFrame = 0x10;        // index flag of every picture entry
constexpr uint32_t kAviWasCaptureFile = 0x10000;
constexpr uint32_t kAviHasIndex = 0x10;
constexpr uint32_t kAviMustUseIndex = 0x20;    // repeated pictures exist only in the index

constexpr uint32_t PaddedChunkSize(uint32_t size) { return size + (size & 1); }

// One entry of "idx1": chunk id, flags, offset of the chunk header from the "movi"
// tag (the first chunk is at 4), data size rounded up to even. Host order in
// memory; the file is little-endian, like every machine the program runs on.
struct AviIndexEntry {
  uint32_t id;
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
};
static_assert(sizeof(AviIndexEntry) == kAviIndexEntryBytes);

struct AviHeaderFields {
  uint32_t frameIntervalMs = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t videoEntries = 0;  // index entries of the picture stream, repeats included
  uint32_t soundBytes = 0;    // 0: no sound stream
  uint32_t flags = kAviWasCaptureFile;
  uint32_t riffSize = 0;      // file size - 8; 0 in the placeholder
  uint32_t moviSize = 0;      // end of the last chunk - 344
};

std::array<uint8_t, kAviHeaderBytes> BuildAviHeader(const AviHeaderFields& fields);

// Recognises the placeholder header of an unfinished movie: RIFF size 0, or a header
// that is still all zeros. `fields` gets what the placeholder keeps (all 0 for zeros).
bool ReadPlaceholderHeader(std::span<const uint8_t, kAviHeaderBytes> header, AviHeaderFields& fields);

}  // namespace vizora

#include "media/movie_repair.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>

#include "media/avi_index.h"
#include "media/avi_layout.h"
#include "media/movie_file.h"

namespace vizora {
namespace {

// Interval of a movie whose placeholder is all zeros and which has no sound to tell
// it: the default "Max FPS" of 25 frames per second.
constexpr uint32_t kDefaultIntervalMs = 40;
// Frame intervals and picture sizes the program can record; anything else in a
// placeholder is not believed.
constexpr uint32_t kLongestIntervalMs = 1000;
constexpr int32_t kLargestSide = 8192;
// How much of the first picture is read to find its size.
constexpr size_t kPictureHeadBytes = 64 * 1024;

// The top byte is widened to unsigned before its shift, so a value of 0x80 or more never reaches a
// sign bit.
uint32_t Le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }
uint32_t Be16(const uint8_t* b) { return static_cast<uint32_t>(b[0] << 8 | b[1]); }

// 0xC0 to 0xCF are the JPEG frame headers, except C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic coding conditioning), whose segments hold no picture size.
bool IsFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The picture size from the frame header of a JPEG stream.
bool JpegSize(std::span<const uint8_t> jpeg, int32_t& width, int32_t& height) {
  size_t at = 2;  // behind SOI
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return false;
    const uint8_t marker = jpeg[at + 1];
    // Moving one byte makes the second 0xFF the possible start of the marker.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame header before the data
    const uint32_t length = Be16(&jpeg[at + 2]);
    if (length < 2) return false;
    if (IsFrameMarker(marker)) {
      // Counted from the 0xFF, the height lies at bytes 5 and 6 and the width at 7 and 8, so nine
      // bytes must be there.
      if (at + 9 > jpeg.size()) return false;
      height = static_cast<int32_t>(Be16(&jpeg[at + 5]));
      width = static_cast<int32_t>(Be16(&jpeg[at + 7]));
      return width > 0 && height > 0;
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 is
    // followed by one at 20.
    at += 2 + length;
  }
  return false;
}

struct ChunkRef {
  uint32_t position;
  uint32_t id;
  uint32_t size;  // padded
};

// What the scan of the chunks found.
struct Scan {
  AviIndex index;                // the chunks, with the repeats the sound implies
  std::vector<ChunkRef> chunks;  // in file order
  // First byte behind the last accepted chunk; with no chunk at all, the movie is just its header.
  uint32_t end = kAviHeaderBytes;
  uint32_t soundChunkBytes = 0;  // length of every sound chunk
  uint64_t indexAt = 0;          // where an "idx1" chunk follows the chunks; 0: none
  // Tells the two causes of a failed scan apart: lack of memory or a failed read.
  bool memoryOut = false;
};

// A damaged or unknown chunk is no failure: it ends the loop, and what was accepted before it
// stands. An interval of 0 means unknown; the first sound chunk then sets the length that the
// others must have.
bool ScanChunks(const MovieFile& file, uint64_t fileSize, uint32_t intervalMs, Scan& scan) {
  uint64_t at = kAviHeaderBytes;
  uint32_t videoEntries = 0, soundChunks = 0;
  std::optional<ChunkRef> lastPicture;
  scan.soundChunkBytes = intervalMs * 16;
  while (at + kAviChunkHeaderBytes <= fileSize) {
    uint8_t head[10] = {};
    if (file.ReadAt(at, head, sizeof head) < kAviChunkHeaderBytes) return false;
    const uint32_t id = Le32(head), size = Le32(head + 4);
    if (id == kIndexChunkId) {
      scan.indexAt = at;
      break;
    }
    // Chunks are padded to even length, so 4095 takes 4096 bytes. The sum is 64 bits wide because
    // a garbage size of 0xFFFFFFFF would otherwise wrap to 0.
    const uint64_t padded = uint64_t{size} + (size & 1);
    const uint64_t chunkEnd = at + kAviChunkHeaderBytes + padded;
    // The writer's own limit: no chunk of a movie, with the index it needs, reaches it.
    if (chunkEnd > fileSize || uint64_t{kAviIndexEntryBytes} * scan.index.size() + at + size + 32 > kAviFileLimit) {
      break;
    }
    if (id == kVideoChunkId) {
      // Below two bytes, head[8] and head[9] would not both belong to this picture.
      if (size < 2 || head[8] != 0xFF || head[9] != 0xD8) break;
    } else if (id == kSoundChunkId) {
      // Sound runs at 16 bytes per millisecond: 640 bytes stand for an interval of 40 ms.
      if (scan.soundChunkBytes == 0 && size % 2 == 0 && size <= kLongestIntervalMs * 16) scan.soundChunkBytes = size;
      if (size == 0 || size != scan.soundChunkBytes) break;
    } else {
      break;
    }
    const auto position = static_cast<uint32_t>(at);
    if (id == kSoundChunkId) {
      // The writer puts sound chunk n in only after slot n has its picture entry:
      // missing entries are repeats of the last picture.
      ++soundChunks;
      // With picture, sound, sound, the second sound chunk finds one picture entry for two slots,
      // so one repeat is added before it. Sound ahead of the first picture has nothing to repeat;
      // the missing entries are made up at the first sound chunk after a picture.
      while (lastPicture && videoEntries < soundChunks) {
        if (!scan.index.Reserve()) return scan.memoryOut = true, false;
        scan.index.Add({kVideoChunkId, kAviKeyFrame, lastPicture->position - kAviMoviOffset, lastPicture->size});
        ++videoEntries;
      }
    } else {
      ++videoEntries;
    }
    if (!scan.index.Reserve()) return scan.memoryOut = true, false;
    // Offsets in the index count from kAviMoviOffset, while ChunkRef keeps positions from the
    // start of the file.
    scan.index.Add({id, id == kVideoChunkId ? kAviKeyFrame : 0, position - kAviMoviOffset,
                    static_cast<uint32_t>(padded)});
    scan.chunks.push_back({position, id, static_cast<uint32_t>(padded)});
    if (id == kVideoChunkId) lastPicture = scan.chunks.back();
    scan.end = static_cast<uint32_t>(chunkEnd);
    at = chunkEnd;
  }
  return true;
}

// An "idx1" chunk right behind the chunks, kept when every entry names a chunk that
// is there and every chunk is named: the index of a crash during closing.
bool ReadIntactIndex(const MovieFile& file, uint64_t fileSize, const Scan& scan, AviIndex& index) {
  // The scan stops at an index exactly where the last chunk ended, so these differ only when none
  // was found: indexAt is then 0.
  if (scan.indexAt != scan.end) return false;
  uint8_t head[8];
  if (file.ReadAt(scan.indexAt, head, sizeof head) != sizeof head) return false;
  const uint32_t bytes = Le32(head + 4);
  if (bytes % kAviIndexEntryBytes != 0 || scan.indexAt + kAviChunkHeaderBytes + bytes > fileSize) return false;
  const size_t count = bytes / kAviIndexEntryBytes;
  std::array<AviIndexEntry, 256> batch;
  for (size_t done = 0; done < count;) {
    const size_t part = std::min(batch.size(), count - done);
    const size_t want = part * kAviIndexEntryBytes;
    // Entries are read straight into the structs, so the layout of AviIndexEntry must match the
    // one on disk. 600 entries take three reads: 256, 256 and 88.
    if (file.ReadAt(scan.indexAt + kAviChunkHeaderBytes + done * kAviIndexEntryBytes, batch.data(), want) != want) {
      return false;
    }
    for (size_t i = 0; i < part; ++i) {
      const AviIndexEntry& entry = batch[i];
      const uint64_t position = uint64_t{entry.offset} + kAviMoviOffset;
      // The scan appends chunks in rising position, which the binary search relies on. Several
      // entries may name the same chunk; that is how a repeat looks.
      const auto found = std::lower_bound(scan.chunks.begin(), scan.chunks.end(), position,
                                          [](const ChunkRef& chunk, uint64_t p) { return chunk.position < p; });
      if (found == scan.chunks.end() || found->position != position || found->id != entry.id ||
          found->size != entry.size || !index.Reserve()) {
        return false;
      }
      index.Add(entry);
    }
    done += part;
  }
  const AviIndexTally tally = TallyIndex(index, index.size());
  // The loop proves only that entries point at real chunks; the end and the count reveal a chunk
  // that no entry names.
  return tally.end == scan.end && tally.pictures + tally.soundChunks == scan.chunks.size();
}

}  // namespace

MovieRepair RepairMovie(const std::string& path) {
  MovieRepair result;
  std::array<uint8_t, kAviHeaderBytes> header{};
  AviHeaderFields fields;
  {
    MovieFile reader;
    if (!reader.OpenToRead(path)) return {RepairOutcome::kFailed};
    if (reader.ReadAt(0, header.data(), header.size()) != header.size() ||
        !ReadPlaceholderHeader(header, fields)) {
      return result;
    }
  }
  MovieFile file;
  if (!file.OpenForRepair(path)) {
    result.outcome = errno == EWOULDBLOCK ? RepairOutcome::kInUse : RepairOutcome::kFailed;
    return result;
  }
  const uint64_t fileSize = file.Size();
  const bool intervalKnown = fields.frameIntervalMs > 0 && fields.frameIntervalMs <= kLongestIntervalMs;
  Scan scan;
  if (!ScanChunks(file, fileSize, intervalKnown ? fields.frameIntervalMs : 0, scan)) {
    if (scan.memoryOut) std::fprintf(stderr, "vizora: %s: not enough memory to repair it\n", path.c_str());
    return {RepairOutcome::kFailed};
  }

  const auto firstPicture = std::find_if(scan.chunks.begin(), scan.chunks.end(),
                                         [](const ChunkRef& chunk) { return chunk.id == kVideoChunkId; });
  if (firstPicture == scan.chunks.end()) {
    // Cut before its first picture (or sound ahead of it, which the writer never
    // does): an index of nothing makes a file every player refuses.
    if (!file.Remove()) return {RepairOutcome::kFailed};
    result.outcome = RepairOutcome::kNoPicture;
    result.bytesCut = fileSize;
    return result;
  }

  AviIndex kept;
  const bool intact = ReadIntactIndex(file, fileSize, scan, kept);
  const AviIndex& index = intact ? kept : scan.index;
  uint64_t fileEnd = scan.end;
  if (intact) {
    fileEnd = scan.end + kAviChunkHeaderBytes + uint64_t{index.bytes()};
    if (fileSize > fileEnd && !file.Cut(fileEnd)) return {RepairOutcome::kFailed};
  } else {
    if (!file.Cut(scan.end)) return {RepairOutcome::kFailed};
    const size_t written = WriteAviIndex(file, scan.end, index, index.size());
    if (written != kAviChunkHeaderBytes + index.bytes()) {
      file.Cut(scan.end);
      return {RepairOutcome::kFailed};
    }
    fileEnd = scan.end + written;
  }

  const AviIndexTally tally = TallyIndex(index, index.size());
  if (!intervalKnown) {
    fields.frameIntervalMs = scan.soundChunkBytes != 0 ? scan.soundChunkBytes / 16 : kDefaultIntervalMs;
  }
  if (fields.width <= 0 || fields.height <= 0 || fields.width > kLargestSide || fields.height > kLargestSide) {
    fields.width = fields.height = 0;
    std::vector<uint8_t> head(std::min<size_t>(firstPicture->size, kPictureHeadBytes));
    head.resize(file.ReadAt(firstPicture->position + kAviChunkHeaderBytes, head.data(), head.size()));
    JpegSize(head, fields.width, fields.height);
  }
  fields.videoEntries = tally.videoEntries;
  fields.soundBytes = tally.soundBytes;
  fields.flags = kAviWasCaptureFile | kAviHasIndex | (tally.repeats ? kAviMustUseIndex : 0);
  fields.riffSize = static_cast<uint32_t>(fileEnd - 8);
  fields.moviSize = scan.end - kAviMoviOffset;
  const auto finished = BuildAviHeader(fields);
  const iovec piece{const_cast<uint8_t*>(finished.data()), finished.size()};
  // The header goes last: a repair cut short by another crash can simply run again.
  file.Sync();
  if (file.WriteAt(0, {&piece, 1}) != finished.size()) return {RepairOutcome::kFailed};
  file.Sync();

  result.outcome = RepairOutcome::kRepaired;
  result.frames = tally.videoEntries;
  result.pictures = tally.pictures;
  result.soundChunks = tally.soundChunks;
  result.durationMs = tally.videoEntries * fields.frameIntervalMs;
  const uint64_t keptEnd = intact ? fileEnd : scan.end;
  result.bytesCut = fileSize > keptEnd ? fileSize - keptEnd : 0;
  return result;
}

std::vector<FolderRepair> RepairMoviesIn(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<FolderRepair> repaired;
  std::error_code error;
  // An error ends the walk quietly, and the movies handled so far are still returned.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::error_code statusError;
    // The status is that of the entry itself, so symbolic links are passed over, as are entries
    // whose status cannot be read.
    if (extension != ".avi" || !fs::is_regular_file(it->symlink_status(statusError))) continue;
    const MovieRepair result = RepairMovie(path.string());
    // Movies in use and failed repairs are listed too, not just the repaired ones.
    if (result.outcome != RepairOutcome::kNotUnfinished) repaired.push_back({path.string(), result});
  }
  return repaired;
}

std::string DescribeRepair(const std::string& path, const MovieRepair& result) {
  char line[160];
  switch (result.outcome) {
    case RepairOutcome::kNotUnfinished:
      std::snprintf(line, sizeof line, ": not an unfinished movie, left as it is");
      break;
    case RepairOutcome::kInUse:
      std::snprintf(line, sizeof line, ": still being recorded, left as it is");
      break;
    case RepairOutcome::kFailed:
      std::snprintf(line, sizeof line, ": could not be repaired");
      break;
    case RepairOutcome::kNoPicture:
      std::snprintf(line, sizeof line, ": holds no whole picture, removed");
      break;
    case RepairOutcome::kRepaired:
      std::snprintf(line, sizeof line, ": repaired, %u frames, %u sound chunks, %u.%u s", result.frames,
                    result.soundChunks, result.durationMs / 1000, result.durationMs % 1000 / 100);
      break;
  }
  return path + line;
}

}  // namespace vizora

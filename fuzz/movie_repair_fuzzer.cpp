// The repair of unfinished movies on any file: the input is the whole file as a
// crash, a full volume or a hostile hand left it. A file holding no whole picture must
// be gone; whatever is repaired must be a finished movie: its RIFF size is the file's,
// its index follows the last chunk and names only whole chunks that are there, and a
// second repair leaves it alone.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "media/avi_layout.h"
#include "media/movie_repair.h"

namespace {

using namespace vizora;

std::string moviePath;

uint32_t Le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  uint8_t block[65536];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + n);
  close(fd);
  return bytes;
}

void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
}

void CheckFinished(const std::vector<uint8_t>& movie, const MovieRepair& result) {
  FUZZ_CHECK(movie.size() >= kAviHeaderBytes + kAviChunkHeaderBytes);
  FUZZ_CHECK(Le32(&movie[0]) == FourCc('R', 'I', 'F', 'F') && Le32(&movie[4]) == movie.size() - 8);
  const size_t entries = size_t{result.frames} + result.soundChunks;
  const size_t indexBytes = entries * kAviIndexEntryBytes;
  FUZZ_CHECK(movie.size() >= kAviHeaderBytes + kAviChunkHeaderBytes + indexBytes);
  const size_t indexAt = movie.size() - kAviChunkHeaderBytes - indexBytes;
  FUZZ_CHECK(Le32(&movie[indexAt]) == kIndexChunkId && Le32(&movie[indexAt + 4]) == indexBytes);
  // The "movi" list ends where the index begins.
  FUZZ_CHECK(kAviMoviOffset + Le32(&movie[kAviMoviOffset - 4]) == indexAt);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* entry = &movie[indexAt + kAviChunkHeaderBytes + i * kAviIndexEntryBytes];
    const uint32_t id = Le32(entry), offset = Le32(entry + 8), size = Le32(entry + 12);
    FUZZ_CHECK(id == kVideoChunkId || id == kSoundChunkId);
    const uint64_t chunk = uint64_t{kAviMoviOffset} + offset;
    FUZZ_CHECK(chunk >= kAviHeaderBytes && chunk + kAviChunkHeaderBytes + size <= indexAt);
    FUZZ_CHECK(Le32(&movie[chunk]) == id && PaddedChunkSize(Le32(&movie[chunk + 4])) == size);
    if (id == kVideoChunkId) FUZZ_CHECK(movie[chunk + 8] == 0xFF && movie[chunk + 9] == 0xD8);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed where the machine has it: the repair syncs what it writes.
  std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  folder += "/vizora-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
  moviePath = folder + "/movie.avi";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteWhole(moviePath, data, size);
  const MovieRepair result = RepairMovie(moviePath);
  FUZZ_CHECK(result.outcome == RepairOutcome::kNotUnfinished || result.outcome == RepairOutcome::kRepaired ||
             result.outcome == RepairOutcome::kNoPicture);
  if (result.outcome == RepairOutcome::kNoPicture) {
    FUZZ_CHECK(access(moviePath.c_str(), F_OK) != 0);  // removed, not left half repaired
    return 0;
  }
  const std::vector<uint8_t> movie = ReadWhole(moviePath);
  if (result.outcome == RepairOutcome::kNotUnfinished) {
    // Left alone means left alone.
    FUZZ_CHECK(movie.size() == size && (size == 0 || std::memcmp(movie.data(), data, size) == 0));
    return 0;
  }
  FUZZ_CHECK(result.pictures <= result.frames && result.bytesCut <= size);
  CheckFinished(movie, result);
  FUZZ_CHECK(RepairMovie(moviePath).outcome == RepairOutcome::kNotUnfinished);
  return 0;
}

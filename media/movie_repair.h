#pragma once
// Finishes movies that a crash, a killed program or a power cut left unfinished: the
// file still starts with its placeholder header and has no index. The chunks are
// read from the start up to the last complete one; whatever follows (a chunk cut
// short, zeros, garbage) is cut off, and the index and the real header are written.
// Chunk sizes are never trusted: a size that runs past the file, a chunk id that is
// not a picture or sound, a picture that is not JPEG or sound of another length end
// the movie there.
//
// A movie that holds not one whole picture plays nowhere; it is removed instead.
//
// Repeated pictures live only in the index. An index that the crash left complete
// is kept as it is; otherwise repeats are restored from the sound, which the writer
// never lets run ahead of the picture, and a movie without sound plays its pictures
// one per frame interval.

#include <cstdint>
#include <string>
#include <vector>

namespace vizora {

enum class RepairOutcome {
  kNotUnfinished,  // not a movie with a placeholder header: left alone
  kRepaired,
  kNoPicture,      // not one whole picture: removed
  kInUse,          // a recording holds the file
  kFailed,         // it could not be read or written; the cause was printed
};

struct MovieRepair {
  RepairOutcome outcome = RepairOutcome::kNotUnfinished;
  uint32_t frames = 0;       // picture index entries, repeats included
  uint32_t pictures = 0;     // picture chunks
  uint32_t soundChunks = 0;
  uint32_t durationMs = 0;   // frames x frame interval
  uint64_t bytesCut = 0;     // removed from the end of the file
};

MovieRepair RepairMovie(const std::string& path);

struct FolderRepair {
  std::string path;
  MovieRepair result;
};
// Every unfinished movie ("*.avi") directly in `folder`; finished ones are not listed.
std::vector<FolderRepair> RepairMoviesIn(const std::string& folder);

// One line for the user: "<path>: repaired, 250 frames, 250 sound chunks, 10.0 s".
std::string DescribeRepair(const std::string& path, const MovieRepair& result);

}  // namespace vizora

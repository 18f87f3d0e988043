#pragma once
// Movies that a crash, a killed program or a power cut left without their index:
// found in the movie folders at start-up, or named on the command line, and repaired
// so that they play up to their last complete picture or sound chunk.

#include <cstdio>
#include <string>
#include <vector>

#include "app/storage.h"

namespace vizora {

// Repairs the unfinished movies in the video folder of every storage location and
// says on stderr what it did with each; the number repaired.
int RepairUnfinishedMovies(const StorageList& list);

// `vizora --repair FILE...`: one line per file on `out`, saying what was kept;
// the process exit code, 0 when no file failed.
int RepairFromCommandLine(const std::vector<std::string>& paths, std::FILE* out);

}  // namespace vizora

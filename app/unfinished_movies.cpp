/*
 * Runs the repairer over whole video folders or over named files and prints a line per reported
 * result; the folder pass skips movies in use and returns a count, while the named-file pass
 * reports them and returns an exit status.
 */
#include "app/unfinished_movies.h"

#include <algorithm>

#include "media/movie_repair.h"

namespace vizora {

int RepairUnfinishedMovies(const StorageList& list) {
  std::vector<std::string> folders;
  // A list with count 0 still gets one pass, for location 0.
  for (int32_t location = 0; location < std::max(list.count, 1); ++location) {
    std::string folder = MediaFolder(list, location, false);
    // Two locations can yield the same folder; searching it once keeps its movies from being
    // handled and reported twice.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  int repaired = 0;
  for (const std::string& folder : folders) {
    for (const FolderRepair& found : RepairMoviesIn(folder)) {
      // A movie another Vizora is recording is no news; the others are.
      if (found.result.outcome == RepairOutcome::kInUse) continue;
      std::fprintf(stderr, "vizora: %s\n", DescribeRepair(found.path, found.result).c_str());
      if (found.result.outcome == RepairOutcome::kRepaired) ++repaired;
    }
  }
  return repaired;
}

int RepairFromCommandLine(const std::vector<std::string>& paths, std::FILE* out) {
  int status = 0;
  for (const std::string& path : paths) {
    const MovieRepair result = RepairMovie(path);
    std::fprintf(out, "%s\n", DescribeRepair(path, result).c_str());
    // One such file sets the status to 1 for the whole run: later files are still tried, but their
    // success doesn't reset it.
    if (result.outcome == RepairOutcome::kFailed || result.outcome == RepairOutcome::kInUse) status = 1;
  }
  return status;
}

}  // namespace vizora

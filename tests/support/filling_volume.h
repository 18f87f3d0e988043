#pragma once
// A folder on a volume that is full once the file a test writes there reaches a
// chosen size: the fill point.
//
// Where the machine lets the test mount (root outside a container that forbids it),
// the folder is on a tmpfs with just that much room: a real full volume, whose
// writes stop short at its page size and then fail with ENOSPC. A tmpfs fills only
// at a multiple of its page, so a fill point between pages (inside a 348-byte
// header, say), or any point where mounting is refused, is played by a file-size
// limit on this process instead (RLIMIT_FSIZE with SIGXFSZ ignored): writes stop
// short at the byte and then fail with EFBIG. Each volume says on stdout which one
// it is and why.
//
// The limit holds for every file the process writes, so it is only in force
// between Arm and Disarm (the tmpfs is full all along). What the process prints to
// stderr meanwhile is caught through a pipe, which no limit cuts short, and given
// back by Disarm.

#include <cstdint>
#include <span>
#include <string>

namespace vizora::testing {

// Fill points a case accepts: every offset from `first` to `last`.
struct FillRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

class FillingVolume {
 public:
  // Fills at the point of the first range the volume can make that is nearest the
  // middle of that range; with a file-size limit, the middle of the first range.
  FillingVolume(std::span<const FillRange> ranges, const std::string& what);
  ~FillingVolume();
  FillingVolume(const FillingVolume&) = delete;
  FillingVolume& operator=(const FillingVolume&) = delete;

  const std::string& folder() const { return folder_; }
  uint64_t fillPoint() const { return fillPoint_; }
  // The error a write past the fill point meets: ENOSPC or EFBIG.
  int fullError() const;
  bool ready() const { return !folder_.empty(); }

  void Arm();
  std::string Disarm();

 private:
  std::string root_;     // the mkdtemp folder (the mount point of a tmpfs)
  std::string folder_;   // where the test writes
  uint64_t fillPoint_ = 0;
  bool mounted_ = false;
  bool armed_ = false;
  uint64_t savedLimit_ = 0;
  void (*savedHandler_)(int) = nullptr;
  int savedStderr_ = -1;
  int caught_ = -1;  // the pipe's end to read
};

}  // namespace vizora::testing

/*
 * Gives a test a folder where writing fails at a known byte count. The constructor prefers a small
 * tmpfs with exactly that much room and falls back to a file-size limit when no range holds a page
 * multiple or the mount is refused. Arm starts catching stderr and, in the fallback, sets the
 * limit; Disarm undoes both and returns what was printed. The tmpfs is limited from construction
 * on, whereas the fallback limits only between those two calls.
 */
#include "tests/support/filling_volume.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vizora::testing {
namespace {

namespace fs = std::filesystem;

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

// Adding half the distance to `first` avoids the overflow that first + last could have.
uint64_t Middle(const FillRange& range) { return range.first + (range.last - range.first) / 2; }

// The multiple of `page` in the range nearest its middle, if there is one.
std::optional<uint64_t> PagePointIn(const FillRange& range, uint64_t page) {
  // With 4096-byte pages and the range 5000 to 13000, the middle is 9000 and the candidates are
  // 8192 and 12288. Both lie inside, and 8192 wins with a distance of 808 against 3288. On a tie
  // the lower one stays.
  const uint64_t middle = Middle(range);
  const uint64_t below = middle / page * page;
  std::optional<uint64_t> best;
  for (const uint64_t point : {below, below + page}) {
    if (point < range.first || point > range.last) continue;
    const uint64_t distance = point > middle ? point - middle : middle - point;
    if (!best || distance < (*best > middle ? *best - middle : middle - *best)) best = point;
  }
  return best;
}

// A tmpfs at `root` with exactly `room` bytes left: one page more, taken by a filler,
// since a tmpfs of size 0 would have no limit at all. Empty on success, else why not.
std::string MountFull(const std::string& root, uint64_t room) {
  const uint64_t page = PageSize();
  // For a room of 8192 with 4096-byte pages the size is 12288, and the filler then takes 4096 of
  // it.
  const std::string options = "size=" + std::to_string(room + page) + ",mode=0755";
  if (mount("vizora-full", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return std::strerror(errno);
  }
  std::ofstream(root + "/.filler", std::ios::binary) << std::string(page, 'f');
  if (fs::file_size(root + "/.filler") != page) {
    umount2(root.c_str(), MNT_DETACH);
    return "the filler page could not be written";
  }
  return {};
}

}  // namespace

FillingVolume::FillingVolume(std::span<const FillRange> ranges, const std::string& what) {
  char pattern[] = "/tmp/vizora-volume-XXXXXX";
  if (ranges.empty() || mkdtemp(pattern) == nullptr) return;
  root_ = pattern;

  std::optional<uint64_t> pagePoint;
  // The order of the ranges is their preference: the first one holding a page multiple decides,
  // even if a later one also has one.
  for (const FillRange& range : ranges) {
    if ((pagePoint = PagePointIn(range, PageSize()))) break;
  }
  std::string why;
  if (!pagePoint) {
    why = "a tmpfs fills only at multiples of " + std::to_string(PageSize()) + " bytes";
  } else if (std::string refused = MountFull(root_, *pagePoint); !refused.empty()) {
    why = "mounting a tmpfs was refused: " + refused;
  } else {
    mounted_ = true;
  }
  fillPoint_ = mounted_ ? *pagePoint : Middle(ranges.front());
  folder_ = root_ + "/files";
  // Created after the mount, so that it lies inside the tmpfs and not hidden beneath it.
  fs::create_directory(folder_);
  if (mounted_) {
    std::printf("full volume for %s at %llu bytes: a tmpfs with that much room\n", what.c_str(),
                static_cast<unsigned long long>(fillPoint_));
  } else {
    std::printf("full volume for %s at %llu bytes: a file-size limit (%s)\n", what.c_str(),
                static_cast<unsigned long long>(fillPoint_), why.c_str());
  }
  std::fflush(stdout);
}

FillingVolume::~FillingVolume() {
  // The limit, the signal handler and stderr belong to the whole process, so they are put back
  // even when the test never called Disarm.
  Disarm();
  if (root_.empty()) return;
  if (mounted_) umount2(root_.c_str(), MNT_DETACH);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

int FillingVolume::fullError() const { return mounted_ ? ENOSPC : EFBIG; }

void FillingVolume::Arm() {
  if (armed_) return;
  // Text buffered earlier goes to the real stderr, not into the pipe.
  std::fflush(stderr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) == 0) {
    // Never blocks the writer: what does not fit into the pipe is lost.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    savedStderr_ = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    caught_ = ends[0];
  }
  if (!mounted_) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed. An unprivileged process may raise that again up to the hard
    // limit, which Disarm relies on.
    savedLimit_ = limit.rlim_cur;
    savedHandler_ = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    limit.rlim_cur = fillPoint_;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  armed_ = true;
}

std::string FillingVolume::Disarm() {
  if (!armed_) return {};
  armed_ = false;
  if (!mounted_) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedLimit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, savedHandler_);
  }
  std::string printed;
  if (caught_ >= 0) {
    // Flushed while stderr still leads into the pipe, so that buffered text is caught too.
    std::fflush(stderr);
    dup2(savedStderr_, STDERR_FILENO);  // also closes the pipe's last writing end
    close(savedStderr_);
    char buffer[4096];
    // The read ends with 0 once the pipe is empty and no writing end is open; with one still open
    // in this process it would block here.
    for (ssize_t got; (got = read(caught_, buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(got));
    close(caught_);
    caught_ = -1;
  }
  return printed;
}

}  // namespace vizora::testing

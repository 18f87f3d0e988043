/*
 * Wraps one file descriptor in positioned reads and writes, so no call depends on a current file
 * offset. Opening closes the previous descriptor first and keeps the path, which Report and Remove
 * still use after Close. A whole write runs through WriteAt and, when that falls short, through
 * Cut.
 */
#include "media/movie_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vizora {

bool MovieFile::Create(const std::string& path) {
  Close();
  path_ = path;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    Report(errno);
    return false;
  }
  flock(fd_, LOCK_EX | LOCK_NB);  // only a courtesy to a repair run elsewhere
  return true;
}

bool MovieFile::OpenToRead(const std::string& path) { return OpenExisting(path, O_RDONLY); }

bool MovieFile::OpenForRepair(const std::string& path) {
  if (!OpenExisting(path, O_RDWR)) return false;
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    Close();
    // Set after Close, because closing the descriptor may change errno.
    errno = EWOULDBLOCK;
    return false;
  }
  return true;
}

bool MovieFile::OpenExisting(const std::string& path, int access) {
  Close();
  path_ = path;
  fd_ = open(path.c_str(), access | O_CLOEXEC | O_NOFOLLOW);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    Report(errno);
    Close();
    return false;
  }
  // The check is made on the opened descriptor, so it holds for the very file that will be read or
  // written.
  if (!S_ISREG(info.st_mode)) {
    Report(EINVAL);
    Close();
    return false;
  }
  return true;
}

void MovieFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // The next file's first failure is printed even if it has the same cause.
  reported_ = 0;
}

bool MovieFile::Remove() {
  if (path_.empty() || unlink(path_.c_str()) == 0) return true;
  Report(errno);
  return false;
}

size_t MovieFile::WriteAt(uint64_t position, std::span<const iovec> pieces) {
  if (fd_ < 0) {
    errno = EBADF;
    return 0;
  }
  // A write may stop short (a signal, the file-size limit); what is left is written
  // again from where it stopped, until it is done or a write fails outright.
  constexpr size_t kBatch = 64;
  std::array<iovec, kBatch> batch;
  size_t written = 0;
  size_t next = 0;        // first piece not completely written
  size_t doneInNext = 0;  // bytes of it already written
  while (next < pieces.size()) {
    // Guarantees that the batch starts with at least one unwritten byte, so a result of 0 means no
    // progress and not merely empty pieces.
    if (pieces[next].iov_len == doneInNext) {  // an empty piece, or one just finished
      ++next;
      doneInNext = 0;
      continue;
    }
    const size_t count = std::min(kBatch, pieces.size() - next);
    for (size_t i = 0; i < count; ++i) batch[i] = pieces[next + i];
    // Only the first piece can be partly written; the adjustment is made in the copy, leaving the
    // caller's pieces intact.
    batch[0].iov_base = static_cast<uint8_t*>(batch[0].iov_base) + doneInNext;
    batch[0].iov_len -= doneInNext;
    const ssize_t result = pwritev(fd_, batch.data(), static_cast<int>(count), static_cast<off_t>(position + written));
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      if (result == 0) errno = ENOSPC;
      Report(errno);
      return written;
    }
    written += static_cast<size_t>(result);
    // Counted from the start of piece `next`. With pieces of 10, 0 and 20 bytes, a first result of
    // 15 passes the first two and leaves doneInNext at 5 in the third.
    size_t left = static_cast<size_t>(result) + doneInNext;
    doneInNext = 0;
    while (next < pieces.size() && left >= pieces[next].iov_len) {
      left -= pieces[next].iov_len;
      ++next;
    }
    doneInNext = left;
  }
  return written;
}

bool MovieFile::WriteWholeAt(uint64_t position, std::span<const iovec> pieces) {
  size_t total = 0;
  for (const iovec& piece : pieces) total += piece.iov_len;
  if (WriteAt(position, pieces) == total) return true;
  // Cut can change errno, and the caller needs the cause of the failed write.
  const int error = errno;
  Cut(position);
  errno = error;
  return false;
}

bool MovieFile::Cut(uint64_t size) {
  if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  Report(errno);
  return false;
}

void MovieFile::Sync() {
  if (fd_ >= 0 && fdatasync(fd_) != 0) Report(errno);
}

size_t MovieFile::ReadAt(uint64_t position, void* data, size_t bytes) const {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t result = pread(fd_, static_cast<uint8_t*>(data) + done, bytes - done,
                                 static_cast<off_t>(position + done));
    if (result < 0 && errno == EINTR) continue;
    // End of file and a read error both end here; the caller sees only the short count.
    if (result <= 0) break;
    done += static_cast<size_t>(result);
  }
  return done;
}

uint64_t MovieFile::Size() const {
  struct stat info {};
  return fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

void MovieFile::Report(int error) {
  // Only the last cause is remembered, so two alternating causes are printed each time.
  if (error == reported_) return;
  reported_ = error;
  std::fprintf(stderr, "vizora: %s: %s\n", path_.c_str(), std::strerror(error));
}

}  // namespace vizora

#pragma once
// A movie file on disk, written at explicit positions so that a failed write is
// taken back whole: the file is cut back to where the failed piece began. Held
// with an exclusive lock while open, so that a repair never touches a movie that
// is still being recorded. Failures are printed once with the cause, not again for
// every frame that meets the same full volume, until the owner says a new attempt
// begins.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vizora {

class MovieFile {
 public:
  MovieFile() = default;
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;
  ~MovieFile() { Close(); }

  // A new, empty file (an old one of the same name is replaced).
  bool Create(const std::string& path);
  // An existing regular file (not a link to one), to read.
  bool OpenToRead(const std::string& path);
  // The same for reading and writing, locked; false, quietly and with errno
  // EWOULDBLOCK, when a recording holds the lock.
  bool OpenForRepair(const std::string& path);
  void Close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Writes the pieces one after the other from `position`: the number of bytes
  // written, all of them unless a write failed (errno says why).
  size_t WriteAt(uint64_t position, std::span<const iovec> pieces);
  // Writes everything or cuts the file back to `position`.
  bool WriteWholeAt(uint64_t position, std::span<const iovec> pieces);
  bool Cut(uint64_t size);
  // Waits until what was written is on the disk.
  void Sync();
  // Reads up to `bytes`; fewer at the end of the file.
  size_t ReadAt(uint64_t position, void* data, size_t bytes) const;
  uint64_t Size() const;

  // The next failure is printed even when its cause is the one printed last.
  void ForgetReported() { reported_ = 0; }

  // Removes the file from its folder (a movie that never got its header, or holds no
  // picture); false, with the cause printed, when the folder refuses.
  bool Remove();

 private:
  bool OpenExisting(const std::string& path, int access);
  void Report(int error);

  int fd_ = -1;
  std::string path_;
  int reported_ = 0;  // the error last printed; the same one is not printed again
};

}  // namespace vizora

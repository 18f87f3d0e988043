#include "platform/physical_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace vizora::platform {

namespace {

// mmap wants page-aligned offsets: each window is widened down to its page and the
// caller gets the address of the byte it asked for. munmap needs the widened window
// back, so every window is remembered until it is released.
class MemoryDevice final : public PhysicalMemory {
 public:
  MemoryDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~MemoryDevice() override {
    for (const auto& [mapping, window] : windows_) munmap(window.start, window.length);
    close(fd_);
  }

  const uint8_t* Map(uint32_t physicalStart, size_t length) override {
    if (length == 0) return nullptr;
    std::lock_guard lock(mutex_);
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t pageStart = physicalStart / page * page;
    const size_t lead = static_cast<size_t>(physicalStart - pageStart);
    void* start = mmap(nullptr, length + lead, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(pageStart));
    if (start == MAP_FAILED) {
      // A plane that cannot be mapped is asked for again with every frame: say it once.
      if (!mapFailureReported_) {
        mapFailureReported_ = true;
        std::fprintf(stderr, "vizora: cannot map physical memory at 0x%08X from %s: %s\n", physicalStart, path_.c_str(),
                     std::strerror(errno));
      }
      return nullptr;
    }
    const uint8_t* mapping = static_cast<const uint8_t*>(start) + lead;
    windows_[mapping] = Window{start, length + lead};
    return mapping;
  }

  void Release(const uint8_t* mapping) override {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(mapping);
    if (found == windows_.end()) return;
    munmap(found->second.start, found->second.length);
    windows_.erase(found);
  }

 private:
  struct Window {
    void* start;
    size_t length;
  };

  const int fd_;
  const std::string path_;
  bool mapFailureReported_ = false;
  std::mutex mutex_;
  std::map<const uint8_t*, Window> windows_;
};

}  // namespace

std::unique_ptr<PhysicalMemory> OpenPhysicalMemory(const char* path) {
  // Read only: the controller is watched, never driven. O_SYNC keeps the device
  // memory uncached, as the live display memory must be.
  const int fd = open(path, O_RDONLY | O_SYNC | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "vizora: cannot open %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<MemoryDevice>(fd, path);
}

}  // namespace vizora::platform

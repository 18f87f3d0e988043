#pragma once
// The emulator's state: the configured devices, the descriptors opened on them, the
// fake inotify instances and /dev listings, and the waiting (poll, select, epoll) that
// mixes emulated descriptors with real ones. One lock guards it all; waits happen
// outside it, in slices, so that an unplug from another thread is seen within one.

#include <dirent.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulated_camera.h"
#include "picture_source.h"

namespace v4l2emu {

class Emulator {
 public:
  // Made on the first call that needs the configuration (open, stat, a listing).
  static Emulator& Instance();
  // Null until then: descriptors, mappings and waits cannot be emulated before, and
  // the calls that pass by most often (read, write, close) never make it. Null also
  // for a call made while this thread is inside the emulator (Reentered).
  static Emulator* Existing();
  static bool Reentered();

  // Cheap tests, without the lock, for the calls that pass by most often.
  bool IsEmulatedFd(int fd) const { return fd >= 0 && fd < kFdLimit && emulated_[fd].load(); }
  bool IsInotifyFd(int fd) const { return fd >= 0 && fd < kFdLimit && inotify_[fd].load(); }
  bool IsEpollWithMembers(int fd) const { return fd >= 0 && fd < kFdLimit && epollMembers_[fd].load(); }

  // Nothing when `path` is not an emulated device; else the new descriptor or -1.
  std::optional<int> Open(const char* path, int flags);
  int Close(int fd);
  int Dup(int fd);
  int Ioctl(int fd, unsigned long request, void* argument);
  void* Map(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  void Unmapped(void* address);
  int Poll(pollfd* fds, nfds_t count, int timeoutMs);
  int Select(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout);
  int EpollControl(int epfd, int operation, int fd, epoll_event* event);
  int EpollWait(int epfd, epoll_event* events, int capacity, int timeoutMs);
  void EpollClosed(int epfd);

  std::optional<int> Stat(const char* path, struct stat* status);
  int StatOpen(int fd, struct stat* status);
  std::optional<int> Access(const char* path);
  // The text of /sys/dev/char/81:N/uevent for an emulated device N.
  std::optional<std::string> DeviceEvent(const char* path);

  void DirectoryOpened(DIR* directory, const char* path);
  // Nothing when the listing is not one of ours; else the next emulated entry, or
  // null when the emulated entries are done (the real ones follow).
  std::optional<const dirent*> NextEmulatedEntry(DIR* directory);
  bool HiddenEntry(DIR* directory, const char* name);
  void DirectoryClosed(DIR* directory);

  int InotifyInit(int flags);
  int InotifyAddWatch(int fd, const char* path, uint32_t mask);
  int InotifyRemoveWatch(int fd, int watch);

  int Command(const std::string& line);

 private:
  static constexpr int kFdLimit = 65536;

  struct DeviceSlot {
    CameraOptions options;
    Faults faults;
    std::shared_ptr<EmulatedCamera> instance;  // null while unplugged
  };
  struct OpenFile {
    std::shared_ptr<EmulatedCamera> camera;
    Handle handle;
    int references = 1;
  };
  struct Mapping {
    std::weak_ptr<EmulatedCamera> camera;
    uint64_t offset;
  };
  struct FakeInotify {
    int writeEnd;
    std::map<int, std::string> watches;  // watch descriptor -> folder
    int nextWatch = 1;
  };
  struct Listing {
    std::vector<std::string> names;
    size_t next = 0;
    dirent entry{};
  };

  Emulator();
  void Configure();  // from the environment; the lock is held
  int CommandLocked(const std::string& line);
  void Plug(DeviceSlot& slot);
  void Unplug(DeviceSlot& slot);
  void Notify(const std::string& path, uint32_t mask);
  void ReadControlFile();
  static bool MayBeDevice(const char* path);
  OpenFile* Find(int fd);
  void MarkEmulated(int fd, bool on) {
    if (fd >= 0 && fd < kFdLimit) emulated_[fd] = on;
  }

  std::mutex mutex_;
  std::array<std::atomic<bool>, kFdLimit> emulated_{};
  std::array<std::atomic<bool>, kFdLimit> inotify_{};
  std::array<std::atomic<bool>, kFdLimit> epollMembers_{};
  std::map<std::string, DeviceSlot> devices_;
  std::map<int, std::shared_ptr<OpenFile>> files_;
  std::map<void*, Mapping> mappings_;
  std::map<int, FakeInotify> inotifies_;
  std::map<DIR*, Listing> listings_;
  std::map<int, std::map<int, epoll_event>> epolls_;  // epoll fd -> emulated member fds
  PictureSource pictures_;

  std::string controlPath_;
  std::atomic<bool> controlled_{false};
  long controlOffset_ = 0;
  Clock::time_point controlChecked_{};
};

}  // namespace v4l2emu

/*
 * Answers file calls (open, ioctl, mmap, poll, stat, directory listing, inotify) for camera
 * devices that exist only in this process. The environment sets up the device slots, and commands
 * plug, unplug or alter them later. Open ties a real descriptor to the camera plugged in at that
 * moment, and later calls find the camera through that descriptor. One mutex guards the tables of
 * devices, files, mappings, epoll sets and listings. Waiting is done with the mutex released, in
 * short slices, so that other threads and the control file get their turn.
 */
#include "emulator.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "libc.h"

namespace v4l2emu {

namespace {

// Waits are cut into slices this long, so that commands from other threads or from
// the control file are seen promptly.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
constexpr int kVideoMajor = 81;

// Empty parts are dropped, so "a,,b" gives two parts and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// A variable that is set but empty counts as unset and yields the fallback.
std::string Environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::optional<uint32_t> FormatNamed(const std::string& name) {
  if (name == "yuyv") return V4L2_PIX_FMT_YUYV;
  if (name == "uyvy") return V4L2_PIX_FMT_UYVY;
  if (name == "mjpeg") return V4L2_PIX_FMT_MJPEG;
  return std::nullopt;
}

// "/dev/video0" splits into "/dev" and "video0", "/video0" into "/" and "video0", and a bare
// "video0" gets the folder ".".
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool IsVideoNodeName(const char* name) { return std::strncmp(name, "video", 5) == 0; }

int Fail(int error) {
  errno = error;
  return -1;
}

// Rounds up, so that 0.4 ms becomes 1. Rounding down would wake a waiter just before its frame is
// due and make it spin with zero timeouts.
int Milliseconds(Clock::duration duration) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(duration).count());
}

}  // namespace

namespace {
std::atomic<Emulator*> gEmulator{nullptr};
}  // namespace

Emulator& Emulator::Instance() {
  // Never destroyed: it is used until the last close at exit.
  static Emulator* emulator = [] {
    auto* made = new Emulator;
    // Published only once the constructor has finished, so Existing never hands out an emulator
    // that is still being configured.
    gEmulator = made;
    return made;
  }();
  return *emulator;
}

namespace {

// Set while this thread holds the emulator's lock. A call that reaches the emulator
// again from inside (the sanitizer's runtime symbolizing a report about memory the
// emulator frees: it opens, maps and unmaps files) goes straight to the system.
thread_local bool tHolding = false;

// The mutex is not recursive, so a thread that already holds it must not construct a second one.
// Helpers such as CommandLocked, ReadControlFile, Plug and Notify therefore expect the caller to
// hold the lock.
class Holding {
 public:
  explicit Holding(std::mutex& mutex) : lock_(mutex) { tHolding = true; }
  // The mark is cleared before the member lock_ is destroyed, so it is gone by the time the mutex
  // is released.
  ~Holding() { tHolding = false; }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

}  // namespace

bool Emulator::Reentered() { return tHolding; }

// Null before the first Instance() has completed, and also for a call made from inside the
// emulator. Unlike Instance, it never creates the emulator.
Emulator* Emulator::Existing() { return Reentered() ? nullptr : gEmulator.load(); }

Emulator::Emulator() {
  // Holding the lock also sets this thread's mark, so a call that comes back during configuration
  // is recognised by Reentered.
  const Holding lock(mutex_);
  Configure();
}

// Builds the device table from the environment, both at start and for the "reset" command. The
// caller holds the lock.
void Emulator::Configure() {
  devices_.clear();
  pictures_.Reset(Environment("V4L2EMU_PICTURE", ""));
  controlPath_ = Environment("V4L2EMU_CONTROL", "");
  controlOffset_ = 0;
  controlled_ = !controlPath_.empty();

  std::vector<uint32_t> formats;
  for (const std::string& name : Split(Environment("V4L2EMU_FORMATS", "yuyv,mjpeg"), ',')) {
    if (const auto format = FormatNamed(name)) {
      formats.push_back(*format);
    } else {
      std::fprintf(stderr, "v4l2emu: unknown format \"%s\"\n", name.c_str());
    }
  }
  // Reached when the variable names no known format. Devices that list formats of their own do not
  // use this default.
  if (formats.empty()) formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};

  // One set of faults is copied into each device here; the "fault" command later changes them
  // device by device.
  Faults faults;
  for (const std::string& fault : Split(Environment("V4L2EMU_FAULTS", ""), ',')) {
    if (!ApplyFault(fault, faults)) std::fprintf(stderr, "v4l2emu: unknown fault \"%s\"\n", fault.c_str());
  }

  // An entry is a path followed by options, as in "/dev/video2:mjpeg:torch", which is device
  // number 2 with one format and the phone controls. A path listed twice keeps the later entry.
  for (const std::string& entry : Split(Environment("V4L2EMU_DEVICES", "/dev/video0"), ',')) {
    std::vector<std::string> parts = Split(entry, ':');
    if (parts.empty()) continue;
    DeviceSlot slot;
    slot.options.path = parts[0];
    // The number starts after the last character that is not a digit: in "/dev/video12" that is
    // index 9, so parsing starts at index 10 and gives 12. A path without trailing digits gives 0.
    const size_t digits = slot.options.path.find_last_not_of("0123456789");
    slot.options.number = std::atoi(slot.options.path.c_str() + digits + 1);
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "meta") {
        slot.options.metadata = true;
      } else if (parts[i] == "torch") {
        slot.options.phone = true;
      } else if (parts[i] == "absent") {
        slot.options.absent = true;
      } else if (const auto format = FormatNamed(parts[i])) {
        slot.options.formats.push_back(*format);
      } else {
        std::fprintf(stderr, "v4l2emu: unknown device option \"%s\"\n", parts[i].c_str());
      }
    }
    if (slot.options.formats.empty()) slot.options.formats = formats;
    slot.faults = faults;
    DeviceSlot& stored = devices_[slot.options.path] = std::move(slot);
    // The slot must be in the map before it is plugged, since the vanish callback finds it there
    // by path.
    if (!stored.options.absent) Plug(stored);
  }
}

// Does nothing if a camera is already plugged in. Otherwise it makes a fresh instance with the
// slot's current faults and announces the node to inotify watchers.
void Emulator::Plug(DeviceSlot& slot) {
  if (slot.instance) return;
  slot.instance = std::make_shared<EmulatedCamera>(slot.options, slot.faults, pictures_);
  const std::string path = slot.options.path;
  // The path is captured rather than the slot, so the callback looks the slot up anew and copes
  // with its having been removed.
  slot.instance->OnVanish([this, path] {
    // Called under the lock, from inside a frame.
    auto found = devices_.find(path);
    if (found != devices_.end()) Unplug(found->second);
  });
  Notify(path, IN_CREATE);
}

// The slot lets go of the camera, but open files share ownership of it, so they keep a dead camera
// while the slot is free for a new one. That ownership also lets a camera vanish during a call
// made through an open file without being destroyed under it.
void Emulator::Unplug(DeviceSlot& slot) {
  if (!slot.instance) return;
  slot.instance->Unplug();
  slot.instance.reset();
  Notify(slot.options.path, IN_DELETE);
}

// Reports a node appearing or disappearing to each watch on its folder, as a record laid out like
// the kernel's: a header, then the padded name.
void Emulator::Notify(const std::string& path, uint32_t mask) {
  const auto [folder, name] = FolderAndName(path);
  for (auto& [fd, fake] : inotifies_) {
    for (const auto& [watch, watched] : fake.watches) {
      if (watched != folder) continue;
      // The kernel pads the name so that the next event starts aligned.
      const size_t length = (name.size() + 1 + sizeof(inotify_event) - 1) / sizeof(inotify_event) * sizeof(inotify_event);
      // For "video0" the name field is (6 + 1 + 15) / 16 * 16 = 16 bytes, which makes a record of
      // 32. The zero fill supplies the terminator and the padding.
      std::vector<char> record(sizeof(inotify_event) + length, 0);
      inotify_event header{};
      header.wd = watch;
      header.mask = mask;
      header.len = static_cast<uint32_t>(length);
      std::memcpy(record.data(), &header, sizeof header);
      std::memcpy(record.data() + sizeof header, name.data(), name.size());
      (void)!libc::write(fake.writeEnd, record.data(), record.size());
    }
  }
}

// ---- Commands ------------------------------------------------------------------

int Emulator::Command(const std::string& line) {
  const Holding lock(mutex_);
  return CommandLocked(line);
}

// Returns 0 if the command was carried out and -1 if it was unknown, malformed or failed. Words
// are split at spaces, so a path containing one cannot be given.
int Emulator::CommandLocked(const std::string& line) {
  std::vector<std::string> words = Split(line, ' ');
  if (words.empty()) return -1;
  if (words[0] == "reset" && words.size() == 1) {
    // A reset throws the device slots away, so it is refused while any emulated file is open.
    if (!files_.empty()) return -1;
    Configure();
    return 0;
  }
  if (words.size() < 2) return -1;
  // Slots stay in the table while unplugged, which is how "plug" finds a device that is currently
  // absent.
  auto slot = devices_.find(words[1]);
  if (slot == devices_.end()) return -1;
  if (words[0] == "unplug" && words.size() == 2) {
    Unplug(slot->second);
    return 0;
  }
  if (words[0] == "plug" && words.size() == 2) {
    Plug(slot->second);
    return 0;
  }
  if (words[0] == "report" && words.size() == 3) {
    // Written whole and then renamed, so that a reader never sees half of it.
    const std::string text = slot->second.instance ? slot->second.instance->Report() : "unplugged\n";
    // The partial file lies beside its target, so the rename stays within one file system and
    // replaces the target in one step.
    const std::string partial = words[2] + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) return -1;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only at fclose, so its result counts as much as that of
    // fwrite.
    if (std::fclose(file) != 0 || !written) return -1;
    return std::rename(partial.c_str(), words[2].c_str()) == 0 ? 0 : -1;
  }
  if (words[0] == "fault" && words.size() == 3) {
    // The faults are kept in the slot, so they also apply to a camera plugged in later; a live
    // camera gets a copy at once.
    if (!ApplyFault(words[2], slot->second.faults)) return -1;
    if (slot->second.instance) slot->second.instance->faults() = slot->second.faults;
    return 0;
  }
  return -1;
}

// Another process appends commands to the control file; they are read from where the
// last reading ended, at most once a slice.
void Emulator::ReadControlFile() {
  if (controlPath_.empty()) return;
  const Clock::time_point now = Clock::now();
  if (now - controlChecked_ < kWaitSlice) return;
  controlChecked_ = now;
  FILE* file = std::fopen(controlPath_.c_str(), "r");
  if (file == nullptr) return;
  if (std::fseek(file, controlOffset_, SEEK_SET) == 0) {
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      const size_t length = std::strlen(line);
      // The offset is not moved past an unfinished line, so the next reading starts at its
      // beginning and sees it whole.
      if (length == 0 || line[length - 1] != '\n') break;  // a line still being written
      controlOffset_ += static_cast<long>(length);
      line[length - 1] = '\0';
      if (CommandLocked(line) != 0) std::fprintf(stderr, "v4l2emu: unknown command \"%s\"\n", line);
    }
  }
  std::fclose(file);
}

// ---- Descriptors ---------------------------------------------------------------

// Every other path goes straight to the system without the emulator's lock.
bool Emulator::MayBeDevice(const char* path) {
  // Callers test this before taking the lock. A reentrant call must be turned away here, since
  // locking again on the same thread would deadlock.
  return path != nullptr && std::strncmp(path, "/dev/", 5) == 0 && !Reentered();
}

// The pointer is good only while the lock is held, because another thread may close the descriptor
// afterwards.
Emulator::OpenFile* Emulator::Find(int fd) {
  auto found = files_.find(fd);
  return found != files_.end() ? found->second.get() : nullptr;
}

// No value means the path is not an emulated device. An emulated device that is unplugged is still
// recognised and fails with ENOENT, as a missing node would.
std::optional<int> Emulator::Open(const char* path, int flags) {
  if (!MayBeDevice(path)) return std::nullopt;
  const Holding lock(mutex_);
  ReadControlFile();
  auto slot = devices_.find(path);
  if (slot == devices_.end()) return std::nullopt;
  if (!slot->second.instance) return Fail(ENOENT);
  // An eventfd supplies a descriptor number that the kernel will not give to anything else. It
  // also carries the non-blocking flag, which Ioctl reads back with fcntl.
  const int fd = ::eventfd(0, EFD_CLOEXEC | ((flags & O_NONBLOCK) != 0 ? EFD_NONBLOCK : 0));
  if (fd < 0) return -1;
  // Descriptors serve as indexes into per-descriptor flags, so numbers from kFdLimit up are
  // refused.
  if (fd >= kFdLimit) {
    libc::close(fd);
    return Fail(EMFILE);
  }
  auto file = std::make_shared<OpenFile>();
  file->camera = slot->second.instance;
  // The camera remembers the handle's address. It stays valid because the OpenFile lives on the
  // heap and is only shared, never moved.
  file->camera->Attach(file->handle);
  files_[fd] = std::move(file);
  MarkEmulated(fd, true);
  return fd;
}

// The records are removed before the kernel closes the descriptor. In the other order, another
// thread could be given the same number by Open and have its new entry erased here.
int Emulator::Close(int fd) {
  {
    const Holding lock(mutex_);
    auto found = files_.find(fd);
    if (found != files_.end()) {
      // Duplicated descriptors share one handle, so the camera lets go of it only when the last of
      // them is closed.
      if (--found->second->references == 0) found->second->camera->Detach(found->second->handle);
      files_.erase(found);
      MarkEmulated(fd, false);
      for (auto& [epfd, members] : epolls_) members.erase(fd);
    }
    auto fake = inotifies_.find(fd);
    if (fake != inotifies_.end()) {
      libc::close(fake->second.writeEnd);
      inotifies_.erase(fake);
      inotify_[fd] = false;
    }
  }
  return libc::close(fd);
}

// The copy shares the OpenFile, and with it the priority and the event queue. A descriptor that is
// not emulated just gets an ordinary copy.
int Emulator::Dup(int fd) {
  const Holding lock(mutex_);
  auto found = files_.find(fd);
  const int copy = libc::dup(fd);
  if (copy < 0 || found == files_.end()) return copy;
  if (copy >= kFdLimit) {
    libc::close(copy);
    return Fail(EMFILE);
  }
  ++found->second->references;
  files_[copy] = found->second;
  MarkEmulated(copy, true);
  return copy;
}

// Each round looks the file up again, because another thread may have closed it during the wait;
// the call then ends with EBADF. The lock is held for the request itself but not while sleeping.
int Emulator::Ioctl(int fd, unsigned long request, void* argument) {
  for (;;) {
    int error;
    std::optional<Clock::time_point> due;
    {
      const Holding lock(mutex_);
      ReadControlFile();
      OpenFile* file = Find(fd);
      if (file == nullptr) return Fail(EBADF);
      error = file->camera->Ioctl(file->handle, request, argument);
      if (error == 0) return 0;
      // A blocking DQBUF waits for the next frame (or for the camera to vanish).
      if (error != EAGAIN || request != VIDIOC_DQBUF || (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0) {
        return Fail(error);
      }
      due = file->camera->NextFrameDue();
    }
    // With a frame due in 33 ms this waits 20 ms and then about 13. Without a due time it waits a
    // whole slice and asks again.
    const Clock::duration wait = due ? std::clamp<Clock::duration>(*due - Clock::now(), Clock::duration::zero(),
                                                                   kWaitSlice)
                                     : Clock::duration(kWaitSlice);
    // Poll ignores a negative descriptor, so this is a plain sleep.
    pollfd none{-1, 0, 0};
    libc::poll(&none, 1, Milliseconds(wait));
  }
}

void* Emulator::Map(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  const Holding lock(mutex_);
  OpenFile* file = Find(fd);
  if (file == nullptr) {
    errno = EBADF;
    return MAP_FAILED;
  }
  (void)address;  // the driver places the mapping itself
  void* mapped = nullptr;
  if (const int error = file->camera->Map(static_cast<uint64_t>(offset), length, protection, flags, &mapped);
      error != 0) {
    errno = error;
    return MAP_FAILED;
  }
  // The address is the key by which Unmapped later finds the camera and the buffer offset.
  mappings_[mapped] = Mapping{file->camera, static_cast<uint64_t>(offset)};
  return mapped;
}

// An address that Map did not return is ignored. The record does not keep the camera alive, so the
// camera may be gone by now, and then only the record is removed.
void Emulator::Unmapped(void* address) {
  const Holding lock(mutex_);
  auto found = mappings_.find(address);
  if (found == mappings_.end()) return;
  if (auto camera = found->second.camera.lock()) camera->Unmapped(found->second.offset);
  mappings_.erase(found);
}

// ---- Waiting -------------------------------------------------------------------

int Emulator::Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  bool any = false;
  for (nfds_t i = 0; i < count; ++i) any = any || IsEmulatedFd(fds[i].fd);
  // With a control file every wait is cut into slices, so that its commands take effect
  // while the program waits for something else (an unplug is then seen through inotify).
  if (!any && !controlled_) return libc::poll(fds, count, timeoutMs);

  // The real descriptors are polled as they are; emulated ones are left out (-1).
  std::vector<pollfd> real(fds, fds + count);
  for (pollfd& entry : real) {
    if (IsEmulatedFd(entry.fd)) entry.fd = -1;
  }
  // A negative timeout means waiting without end; the deadline is then computed but not consulted.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    int ready = 0;
    Clock::time_point wake = Clock::now() + kWaitSlice;
    {
      const Holding lock(mutex_);
      ReadControlFile();
      for (nfds_t i = 0; i < count; ++i) {
        OpenFile* file = IsEmulatedFd(fds[i].fd) ? Find(fds[i].fd) : nullptr;
        if (file == nullptr) continue;
        // Frames are made only when someone looks, so the camera must catch up before its
        // readiness is read.
        file->camera->Advance();
        fds[i].revents = file->camera->Readiness(file->handle, fds[i].events);
        if (fds[i].revents != 0) ++ready;
        if (const auto due = file->camera->NextFrameDue()) wake = std::min(wake, *due);
      }
    }
    if (timeoutMs >= 0) wake = std::min(wake, deadline);
    // Something ready on an emulated descriptor cuts the wait to zero, but the real ones are still
    // polled once so that both kinds are reported together.
    const int wait = ready > 0 ? 0 : std::max(0, Milliseconds(wake - Clock::now()));
    const int realReady = libc::poll(real.data(), count, wait);
    if (realReady < 0) return -1;
    for (nfds_t i = 0; i < count; ++i) {
      // Emulated entries are -1 in the copy and keep the result set above. This also means no
      // descriptor is counted twice in the sum below.
      if (real[i].fd >= 0) fds[i].revents = real[i].revents;
    }
    if (ready + realReady > 0) return ready + realReady;
    // Tested after a full round, so a timeout of 0 still checks everything once.
    if (timeoutMs >= 0 && Clock::now() >= deadline) return 0;
  }
}

// Turns the sets into a poll list, waits in Poll, and sorts the results back into the sets.
int Emulator::Select(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout) {
  std::vector<pollfd> fds;
  for (int fd = 0; fd < count; ++fd) {
    short events = 0;
    if (read != nullptr && FD_ISSET(fd, read)) events |= POLLIN;
    if (write != nullptr && FD_ISSET(fd, write)) events |= POLLOUT;
    if (except != nullptr && FD_ISSET(fd, except)) events |= POLLPRI;
    if (events != 0) fds.push_back({fd, events, 0});
  }
  // Microseconds are rounded up: 1500 becomes (1500 + 999) / 1000 = 2 ms. A null timeout waits
  // without end.
  const int timeoutMs =
      timeout == nullptr ? -1 : static_cast<int>(timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000);
  const int ready = Poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0) return -1;
  // The sets are cleared only after a successful wait, so a failure leaves the caller's sets as
  // they were.
  if (read != nullptr) FD_ZERO(read);
  if (write != nullptr) FD_ZERO(write);
  if (except != nullptr) FD_ZERO(except);
  // Counts set bits, not descriptors: one that is both readable and writable adds two.
  int bits = 0;
  for (const pollfd& entry : fds) {
    // As the kernel sorts poll bits into select's sets.
    if (read != nullptr && (entry.events & POLLIN) != 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      FD_SET(entry.fd, read);
      ++bits;
    }
    if (write != nullptr && (entry.events & POLLOUT) != 0 && (entry.revents & (POLLOUT | POLLERR)) != 0) {
      FD_SET(entry.fd, write);
      ++bits;
    }
    if (except != nullptr && (entry.events & POLLPRI) != 0 && (entry.revents & POLLPRI) != 0) {
      FD_SET(entry.fd, except);
      ++bits;
    }
  }
  return bits;
}

// Keeps the emulator's own member list for each epoll descriptor, with the kernel's error codes
// for adding twice and for changing or removing a stranger. The kernel's epoll set is not touched.
int Emulator::EpollControl(int epfd, int operation, int fd, epoll_event* event) {
  const Holding lock(mutex_);
  auto& members = epolls_[epfd];
  const bool member = members.count(fd) != 0;
  switch (operation) {
    case EPOLL_CTL_ADD:
      if (member) return Fail(EEXIST);
      if (event == nullptr) return Fail(EFAULT);
      members[fd] = *event;
      if (epfd >= 0 && epfd < kFdLimit) epollMembers_[epfd] = true;
      return 0;
    case EPOLL_CTL_MOD:
      if (!member) return Fail(ENOENT);
      if (event == nullptr) return Fail(EFAULT);
      members[fd] = *event;
      return 0;
    case EPOLL_CTL_DEL:
      if (!member) return Fail(ENOENT);
      members.erase(fd);
      return 0;
    default: return Fail(EINVAL);
  }
}

// Emulated members fill the front of the array, and the kernel's epoll set may use what is left.
// The slicing and the deadline work as in Poll.
int Emulator::EpollWait(int epfd, epoll_event* events, int capacity, int timeoutMs) {
  if (capacity <= 0) return Fail(EINVAL);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    int ready = 0;
    Clock::time_point wake = Clock::now() + kWaitSlice;
    {
      const Holding lock(mutex_);
      ReadControlFile();
      for (auto& [fd, wanted] : epolls_[epfd]) {
        OpenFile* file = Find(fd);
        if (file == nullptr || ready == capacity) continue;
        file->camera->Advance();
        // The poll bits lie in the low 16 bits of the mask; flags such as EPOLLET lie above them
        // and are cut off.
        const short bits = file->camera->Readiness(file->handle, static_cast<short>(wanted.events & 0xffff));
        if (bits != 0) events[ready++] = epoll_event{static_cast<uint32_t>(bits), wanted.data};
        if (const auto due = file->camera->NextFrameDue()) wake = std::min(wake, *due);
      }
    }
    if (timeoutMs >= 0) wake = std::min(wake, deadline);
    const int wait = ready > 0 ? 0 : std::max(0, Milliseconds(wake - Clock::now()));
    // The kernel rejects a capacity of zero, so it is not asked once emulated events have filled
    // the array.
    const int realReady = ready < capacity ? libc::epoll_wait(epfd, events + ready, capacity - ready, wait) : 0;
    if (realReady < 0) return -1;
    if (ready + realReady > 0) return ready + realReady;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return 0;
  }
}

// The number may be reused for a new epoll descriptor, which must not inherit these members.
void Emulator::EpollClosed(int epfd) {
  const Holding lock(mutex_);
  epolls_.erase(epfd);
  if (epfd >= 0 && epfd < kFdLimit) epollMembers_[epfd] = false;
}

// ---- Files and folders ---------------------------------------------------------

std::optional<int> Emulator::Stat(const char* path, struct stat* status) {
  if (!MayBeDevice(path)) return std::nullopt;
  const Holding lock(mutex_);
  auto slot = devices_.find(path);
  if (slot == devices_.end()) return std::nullopt;
  if (!slot->second.instance) return Fail(ENOENT);
  *status = {};
  status->st_mode = S_IFCHR | 0660;
  // The major and minor numbers given here are the ones DeviceEvent accepts in its path, so a
  // program can go from the node to its uevent text.
  status->st_rdev = makedev(kVideoMajor, slot->second.options.number);
  status->st_nlink = 1;
  status->st_uid = getuid();
  status->st_gid = getgid();
  status->st_blksize = 4096;
  return 0;
}

// The open file holds its camera, so this still answers after an unplug, when Stat on the path
// already fails.
int Emulator::StatOpen(int fd, struct stat* status) {
  const Holding lock(mutex_);
  OpenFile* file = Find(fd);
  if (file == nullptr) return Fail(EBADF);
  *status = {};
  status->st_mode = S_IFCHR | 0660;
  status->st_rdev = makedev(kVideoMajor, file->camera->options().number);
  status->st_nlink = 1;
  status->st_uid = getuid();
  status->st_gid = getgid();
  status->st_blksize = 4096;
  return 0;
}

// Only presence is checked: a plugged device counts as accessible whatever mode was asked for.
std::optional<int> Emulator::Access(const char* path) {
  if (!MayBeDevice(path)) return std::nullopt;
  const Holding lock(mutex_);
  ReadControlFile();
  auto slot = devices_.find(path);
  if (slot == devices_.end()) return std::nullopt;
  return slot->second.instance ? 0 : Fail(ENOENT);
}

// Supplies the uevent text for a path such as "/sys/dev/char/81:0/uevent", where 81 must be the
// video major and 0 the number of a plugged device. Any other path gives no value.
std::optional<std::string> Emulator::DeviceEvent(const char* path) {
  if (path == nullptr || std::strncmp(path, "/sys/dev/char/", 14) != 0) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  char rest[16] = {};
  // The width of 15 leaves room for the terminator in the 16-byte array, and a longer ending fails
  // the comparison.
  if (std::sscanf(path + 14, "%u:%u/%15s", &major, &minor, rest) != 3 || major != kVideoMajor ||
      std::strcmp(rest, "uevent") != 0) {
    return std::nullopt;
  }
  const Holding lock(mutex_);
  for (const auto& [devicePath, slot] : devices_) {
    if (slot.options.number != static_cast<int>(minor) || !slot.instance) continue;
    const std::string name = FolderAndName(devicePath).second;
    return "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor) + "\nDEVNAME=" + name + "\n";
  }
  return std::nullopt;
}

void Emulator::DirectoryOpened(DIR* directory, const char* path) {
  if (directory == nullptr || path == nullptr) return;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const Holding lock(mutex_);
  Listing listing;
  // The names are taken once, at opening, so a device plugged in later shows up only when the
  // folder is opened again.
  for (const auto& [devicePath, slot] : devices_) {
    const auto [deviceFolder, name] = FolderAndName(devicePath);
    if (deviceFolder == folder && slot.instance) listing.names.push_back(name);
  }
  // /dev is listed by the emulator's rules even without emulated nodes: real video
  // nodes of the machine stay out of the tests.
  if (!listing.names.empty() || folder == "/dev") listings_[directory] = std::move(listing);
}

// No value means the folder is not listed by the emulator, while a null pointer means its emulated
// names are used up. The entry lives in the listing and is overwritten by the next call.
std::optional<const dirent*> Emulator::NextEmulatedEntry(DIR* directory) {
  const Holding lock(mutex_);
  auto found = listings_.find(directory);
  if (found == listings_.end()) return std::nullopt;
  Listing& listing = found->second;
  if (listing.next >= listing.names.size()) return nullptr;
  const std::string& name = listing.names[listing.next++];
  listing.entry = {};
  // The index has already moved on, so inode numbers start at 1001 and are never 0, which some
  // readers take for a deleted entry.
  listing.entry.d_ino = 1000 + listing.next;
  listing.entry.d_type = DT_CHR;
  listing.entry.d_reclen = sizeof listing.entry;
  std::snprintf(listing.entry.d_name, sizeof listing.entry.d_name, "%s", name.c_str());
  return &listing.entry;
}

// In a listed folder this hides real entries whose names start with "video", and any that share a
// name with an emulated node and would otherwise appear twice.
bool Emulator::HiddenEntry(DIR* directory, const char* name) {
  const Holding lock(mutex_);
  auto found = listings_.find(directory);
  if (found == listings_.end()) return false;
  const auto& names = found->second.names;
  return IsVideoNodeName(name) || std::find(names.begin(), names.end(), name) != names.end();
}

void Emulator::DirectoryClosed(DIR* directory) {
  const Holding lock(mutex_);
  // A later opendir may return the same address, and a listing left behind would then be attached
  // to the wrong folder.
  listings_.erase(directory);
}

// ---- inotify -------------------------------------------------------------------

int Emulator::InotifyInit(int flags) {
  // A pipe stands in for inotify: the program reads from one end the records that Notify writes to
  // the other.
  int ends[2];
  const int pipeFlags = O_CLOEXEC | ((flags & IN_NONBLOCK) != 0 ? O_NONBLOCK : 0);
  if (::pipe2(ends, pipeFlags) != 0) return -1;
  // The writing end never blocks the emulator: a reader that does not read loses events.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  if (ends[0] >= kFdLimit) {
    libc::close(ends[0]);
    libc::close(ends[1]);
    return Fail(EMFILE);
  }
  const Holding lock(mutex_);
  inotifies_[ends[0]] = FakeInotify{ends[1], {}, 1};
  inotify_[ends[0]] = true;
  return ends[0];
}

// The requested mask is ignored, so a watch receives both creations and deletions. Watching the
// same folder again returns the existing number, as the kernel does for one inode.
int Emulator::InotifyAddWatch(int fd, const char* path, uint32_t) {
  if (path == nullptr) return Fail(EFAULT);
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const Holding lock(mutex_);
  auto fake = inotifies_.find(fd);
  if (fake == inotifies_.end()) return Fail(EBADF);
  for (const auto& [watch, watched] : fake->second.watches) {
    if (watched == folder) return watch;
  }
  // Numbers only go up, so a removed watch's number is not given to another folder on this
  // descriptor.
  const int watch = fake->second.nextWatch++;
  fake->second.watches[watch] = folder;
  return watch;
}

int Emulator::InotifyRemoveWatch(int fd, int watch) {
  const Holding lock(mutex_);
  auto fake = inotifies_.find(fd);
  if (fake == inotifies_.end()) return Fail(EBADF);
  return fake->second.watches.erase(watch) != 0 ? 0 : Fail(EINVAL);
}

}  // namespace v4l2emu

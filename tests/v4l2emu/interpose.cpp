// The C library entry points the emulator stands in for. Each passes straight on to
// the C library unless it names an emulated device (a path, a descriptor, a mapping,
// the listing of /dev or an inotify instance).

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "emulator.h"
#include "libc.h"
#include "v4l2emu.h"

// Exported C functions with the C library's own names catch a program's calls, ask the one shared
// Emulator whether the path, descriptor or listing is its own, and otherwise forward the
// arguments. Calls that take a path, read a listing or use inotify go through Instance, which
// creates the emulator. Calls on a descriptor or mapping go through Existing and pass straight on
// while it is null, since nothing can be emulated yet. An emulator answer held in an optional is
// final, even when it is -1. Forwarding uses v4l2emu::libc or a pointer looked up by Next and kept
// in a function static.
#define EMULATOR_EXPORT extern "C" __attribute__((visibility("default")))

using v4l2emu::Emulator;

namespace {

template <typename Function>
Function Next(const char* name) {
  // RTLD_NEXT starts the search after the object that holds this code. A plain lookup by name
  // could find the function defined here and make it call itself without end.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared. On x86-64, O_DIRECTORY is
// 0x10000 and O_TMPFILE 0x410000: opening a folder gives 0x10000 after masking, which is not
// equal, so no mode is expected. A plain non-zero test would say yes.
bool TakesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Callers must have run va_start and must run va_end afterwards. The argument is read only when
// the flags promise one, because va_arg on an argument that was not passed is undefined; otherwise
// the mode is 0.
mode_t ModeArgument(int flags, va_list arguments) {
  return TakesMode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

int OpenPath(const char* path, int flags, mode_t mode) {
  // An optional holding -1 still counts as true, so a failed open of an emulated device is
  // returned as such and is not retried on the real path.
  if (const std::optional<int> fd = Emulator::Instance().Open(path, flags)) return *fd;
  return v4l2emu::libc::open(path, flags, mode);
}

}  // namespace

EMULATOR_EXPORT int v4l2emu_command(const char* command) {
  // Null is turned away first because Command takes a std::string, which cannot be built from a
  // null pointer.
  return command != nullptr ? Emulator::Instance().Command(command) : -1;
}

// ---- Opening and closing ---------------------------------------------------------

EMULATOR_EXPORT int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenPath(path, flags, mode);
}

EMULATOR_EXPORT int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenPath(path, flags, mode);
}

// What fortified programs call for open(path, flags) without a mode.
EMULATOR_EXPORT int __open_2(const char* path, int flags) { return OpenPath(path, flags, 0); }
EMULATOR_EXPORT int __open64_2(const char* path, int flags) { return OpenPath(path, flags, 0); }

// For an absolute path openat ignores the folder, so the emulator can be asked with the path
// alone. A relative path goes to the C library without asking it.
EMULATOR_EXPORT int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (path[0] == '/') {
    if (const std::optional<int> fd = Emulator::Instance().Open(path, flags)) return *fd;
  }
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(folder, path, flags, mode);
}

EMULATOR_EXPORT int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (path[0] == '/') {
    if (const std::optional<int> fd = Emulator::Instance().Open(path, flags)) return *fd;
  }
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(folder, path, flags, mode);
}

// The one piece of sysfs tools read to learn what a device node is: its uevent file,
// found through the node's device number.
EMULATOR_EXPORT FILE* fopen(const char* path, const char* mode) {
  if (const std::optional<std::string> text = Emulator::Instance().DeviceEvent(path)) {
    // A real descriptor: C++ streams read through it, not through the FILE.
    const int fd = memfd_create("v4l2emu-uevent", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // A short write counts as failure, so a reader is not given half the text. The rewind matters
    // too: writing leaves the offset at the end, where the first read would find nothing.
    if (v4l2emu::libc::write(fd, text->data(), text->size()) != static_cast<ssize_t>(text->size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
      v4l2emu::libc::close(fd);
      return nullptr;
    }
    // The caller's mode is not used; the stream is read-only. It takes over the descriptor, and
    // fclose will close it.
    return fdopen(fd, "r");
  }
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

EMULATOR_EXPORT FILE* fopen64(const char* path, const char* mode) {
  // Serves only as a test here: the text is dropped and fopen asks for it again to build the
  // stream.
  if (Emulator::Instance().DeviceEvent(path)) return fopen(path, mode);
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

EMULATOR_EXPORT int close(int fd) {
  if (Emulator* emulator = Emulator::Existing()) {
    if (emulator->IsEmulatedFd(fd) || emulator->IsInotifyFd(fd)) return emulator->Close(fd);
    // Members are forgotten before the real close. Once the number is free, another thread may
    // receive it for a new epoll instance, and a later cleanup would hit that one.
    if (emulator->IsEpollWithMembers(fd)) emulator->EpollClosed(fd);
  }
  return v4l2emu::libc::close(fd);
}

EMULATOR_EXPORT int dup(int fd) {
  Emulator* emulator = Emulator::Existing();
  return emulator != nullptr && emulator->IsEmulatedFd(fd) ? emulator->Dup(fd) : v4l2emu::libc::dup(fd);
}

// ---- Device access ---------------------------------------------------------------

EMULATOR_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  // Read as a pointer whatever the request is, and handed on untouched to whichever side answers.
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  Emulator* emulator = Emulator::Existing();
  if (emulator != nullptr && emulator->IsEmulatedFd(fd)) return emulator->Ioctl(fd, request, argument);
  return v4l2emu::libc::ioctl(fd, request, argument);
}

EMULATOR_EXPORT void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  Emulator* emulator = Emulator::Existing();
  // An anonymous mapping passes fd -1, which fails the range test in IsEmulatedFd and so goes to
  // the C library.
  if (emulator != nullptr && emulator->IsEmulatedFd(fd)) {
    return emulator->Map(address, length, protection, flags, fd, offset);
  }
  return v4l2emu::libc::mmap(address, length, protection, flags, fd, offset);
}

EMULATOR_EXPORT void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}

EMULATOR_EXPORT int munmap(void* address, size_t length) {
  // Told of each unmapping, emulated or not, and before it happens: afterwards the kernel may give
  // the same address to a mapping made by another thread, whose record would then be the one
  // removed.
  if (Emulator* emulator = Emulator::Existing()) emulator->Unmapped(address);
  return v4l2emu::libc::munmap(address, length);
}

// Capture devices without read/write I/O refuse both.
EMULATOR_EXPORT ssize_t read(int fd, void* buffer, size_t count) {
  // Inotify descriptors are not tested for, so their events are read through the C library like
  // the contents of a real descriptor.
  if (Emulator* emulator = Emulator::Existing(); emulator != nullptr && emulator->IsEmulatedFd(fd)) {
    errno = EINVAL;
    return -1;
  }
  return v4l2emu::libc::read(fd, buffer, count);
}

EMULATOR_EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
  if (Emulator* emulator = Emulator::Existing(); emulator != nullptr && emulator->IsEmulatedFd(fd)) {
    errno = EINVAL;
    return -1;
  }
  return v4l2emu::libc::write(fd, buffer, count);
}

// ---- Waiting ---------------------------------------------------------------------

EMULATOR_EXPORT int poll(pollfd* fds, nfds_t count, int timeoutMs) {
  // Unlike select, this does not look through the descriptors first: once the emulator exists, it
  // gets the whole array, even if all entries are real.
  if (Emulator* emulator = Emulator::Existing()) return emulator->Poll(fds, count, timeoutMs);
  return v4l2emu::libc::poll(fds, count, timeoutMs);
}

EMULATOR_EXPORT int select(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout) {
  Emulator* emulator = Emulator::Existing();
  bool emulated = false;
  // Looks for one emulated descriptor that is really in a set, and stops there. With count 8 and
  // emulated descriptor 5 in the read set, the scan ends after 5 and the emulator waits; if 5 is
  // open but in no set, the real select does. A null set is skipped.
  for (int fd = 0; emulator != nullptr && fd < count && !emulated; ++fd) {
    emulated = emulator->IsEmulatedFd(fd) && ((read != nullptr && FD_ISSET(fd, read)) ||
                                              (write != nullptr && FD_ISSET(fd, write)) ||
                                              (except != nullptr && FD_ISSET(fd, except)));
  }
  if (emulated) return emulator->Select(count, read, write, except, timeout);
  static const auto real = Next<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
  return real(count, read, write, except, timeout);
}

EMULATOR_EXPORT int epoll_ctl(int epfd, int operation, int fd, epoll_event* event) {
  Emulator* emulator = Emulator::Existing();
  // The choice depends on the descriptor being added, changed or removed, not on the epoll
  // instance, so one instance can hold both real and emulated members.
  if (emulator != nullptr && emulator->IsEmulatedFd(fd)) return emulator->EpollControl(epfd, operation, fd, event);
  return v4l2emu::libc::epoll_ctl(epfd, operation, fd, event);
}

EMULATOR_EXPORT int epoll_wait(int epfd, epoll_event* events, int capacity, int timeoutMs) {
  Emulator* emulator = Emulator::Existing();
  // Here the epoll instance itself decides: without emulated members, the wait is left entirely to
  // the C library.
  if (emulator != nullptr && emulator->IsEpollWithMembers(epfd)) {
    return emulator->EpollWait(epfd, events, capacity, timeoutMs);
  }
  return v4l2emu::libc::epoll_wait(epfd, events, capacity, timeoutMs);
}

// ---- Files and folders -----------------------------------------------------------

EMULATOR_EXPORT int stat(const char* path, struct stat* status) {
  if (const std::optional<int> result = Emulator::Instance().Stat(path, status)) return *result;
  static const auto real = Next<int (*)(const char*, struct stat*)>("stat");
  return real(path, status);
}

EMULATOR_EXPORT int stat64(const char* path, struct stat64* status) {
  // The emulator fills a struct stat, so the cast below relies on both types having the same
  // layout; a platform where their sizes differ fails to build.
  static_assert(sizeof(struct stat) == sizeof(struct stat64));
  if (const std::optional<int> result = Emulator::Instance().Stat(path, reinterpret_cast<struct stat*>(status))) {
    return *result;
  }
  static const auto real = Next<int (*)(const char*, struct stat64*)>("stat64");
  return real(path, status);
}

// Shares Stat with the function above, so an emulated path gets the same description from both.
// Other paths keep the lstat behaviour of describing a link itself.
EMULATOR_EXPORT int lstat(const char* path, struct stat* status) {
  if (const std::optional<int> result = Emulator::Instance().Stat(path, status)) return *result;
  static const auto real = Next<int (*)(const char*, struct stat*)>("lstat");
  return real(path, status);
}

EMULATOR_EXPORT int fstat(int fd, struct stat* status) {
  Emulator* emulator = Emulator::Existing();
  if (emulator != nullptr && emulator->IsEmulatedFd(fd)) return emulator->StatOpen(fd, status);
  static const auto real = Next<int (*)(int, struct stat*)>("fstat");
  return real(fd, status);
}

EMULATOR_EXPORT int fstat64(int fd, struct stat64* status) {
  Emulator* emulator = Emulator::Existing();
  if (emulator != nullptr && emulator->IsEmulatedFd(fd)) {
    return emulator->StatOpen(fd, reinterpret_cast<struct stat*>(status));
  }
  static const auto real = Next<int (*)(int, struct stat64*)>("fstat64");
  return real(fd, status);
}

EMULATOR_EXPORT int access(const char* path, int mode) {
  // The mode is not passed on: an emulated device gives the same answer whether reading, writing
  // or mere existence is asked about.
  if (const std::optional<int> result = Emulator::Instance().Access(path)) return *result;
  static const auto real = Next<int (*)(const char*, int)>("access");
  return real(path, mode);
}

EMULATOR_EXPORT DIR* opendir(const char* path) {
  static const auto real = Next<DIR* (*)(const char*)>("opendir");
  // The real open comes first because the emulator identifies a listing by its DIR pointer.
  DIR* directory = real(path);
  Emulator::Instance().DirectoryOpened(directory, path);
  return directory;
}

EMULATOR_EXPORT dirent* readdir(DIR* directory) {
  static const auto real = Next<dirent* (*)(DIR*)>("readdir");
  Emulator& emulator = Emulator::Instance();
  // Three outcomes: no value means an ordinary folder, a pointer is an emulated entry to return
  // now, and a null pointer means those are used up. With two emulated names, calls one and two
  // return them and the third moves on to the real entries.
  const std::optional<const dirent*> emulated = emulator.NextEmulatedEntry(directory);
  if (emulated && *emulated != nullptr) return const_cast<dirent*>(*emulated);
  for (;;) {
    dirent* entry = real(directory);
    // The null test comes first, since at the end or on an error there is no name to read. In an
    // emulated listing, hidden names are skipped by reading on; in other folders the first entry
    // is returned.
    if (entry == nullptr || !emulated || !emulator.HiddenEntry(directory, entry->d_name)) return entry;
  }
}

EMULATOR_EXPORT dirent64* readdir64(DIR* directory) {
  static_assert(sizeof(dirent) == sizeof(dirent64));
  static const auto real = Next<dirent64* (*)(DIR*)>("readdir64");
  Emulator& emulator = Emulator::Instance();
  const std::optional<const dirent*> emulated = emulator.NextEmulatedEntry(directory);
  if (emulated && *emulated != nullptr) return reinterpret_cast<dirent64*>(const_cast<dirent*>(*emulated));
  for (;;) {
    dirent64* entry = real(directory);
    if (entry == nullptr || !emulated || !emulator.HiddenEntry(directory, entry->d_name)) return entry;
  }
}

EMULATOR_EXPORT int closedir(DIR* directory) {
  static const auto real = Next<int (*)(DIR*)>("closedir");
  // The record goes before the real close, which frees the DIR: another thread's opendir could get
  // the same address and lose its new record.
  Emulator::Instance().DirectoryClosed(directory);
  return real(directory);
}

// ---- inotify ---------------------------------------------------------------------
// Every inotify instance of the process is the emulator's: it reports the emulated
// devices coming and going, and nothing else.

EMULATOR_EXPORT int inotify_init() { return Emulator::Instance().InotifyInit(0); }
EMULATOR_EXPORT int inotify_init1(int flags) { return Emulator::Instance().InotifyInit(flags); }
// No descriptor test or fallback is needed for instances made through the two calls above, as both
// come from the emulator.
EMULATOR_EXPORT int inotify_add_watch(int fd, const char* path, uint32_t mask) {
  return Emulator::Instance().InotifyAddWatch(fd, path, mask);
}
EMULATOR_EXPORT int inotify_rm_watch(int fd, int watch) { return Emulator::Instance().InotifyRemoveWatch(fd, watch); }

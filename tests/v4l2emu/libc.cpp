/*
 * Forwards a set of C library calls to the next definition of the same name in the dynamic
 * loader's search order. Each wrapper looks its symbol up on its first call, keeps the pointer in
 * a function-local static and from then on only passes its arguments and the result through.
 */
#include "libc.h"

#include <dlfcn.h>

namespace v4l2emu::libc {

namespace {

template <typename Function>
Function Next(const char* name) {
  // dlsym hands back a void*, so the cast below needs function pointers of the same size; a
  // platform where they differ stops at compile time.
  static_assert(sizeof(Function) == sizeof(void*));
  // RTLD_NEXT starts the search after the object that holds this code, so a definition of the same
  // name in this object is skipped.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
  // The pointer type is variadic like the C library's open, because a variadic function has to be
  // called through a variadic type. The mode is passed on even without O_CREAT, when open ignores
  // it.
  static const auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}
int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  return real(fd);
}
int ioctl(int fd, unsigned long request, void* argument) {
  static const auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, argument);
}
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static const auto real = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return real(address, length, protection, flags, fd, offset);
}
int munmap(void* address, size_t length) {
  static const auto real = Next<int (*)(void*, size_t)>("munmap");
  return real(address, length);
}
int poll(pollfd* fds, nfds_t count, int timeoutMs) {
  static const auto real = Next<int (*)(pollfd*, nfds_t, int)>("poll");
  return real(fds, count, timeoutMs);
}
int epoll_wait(int epfd, epoll_event* events, int capacity, int timeoutMs) {
  static const auto real = Next<int (*)(int, epoll_event*, int, int)>("epoll_wait");
  return real(epfd, events, capacity, timeoutMs);
}
int epoll_ctl(int epfd, int operation, int fd, epoll_event* event) {
  static const auto real = Next<int (*)(int, int, int, epoll_event*)>("epoll_ctl");
  return real(epfd, operation, fd, event);
}
ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buffer, count);
}
ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buffer, count);
}
int dup(int fd) {
  static const auto real = Next<int (*)(int)>("dup");
  return real(fd);
}

}  // namespace v4l2emu::libc

#pragma once
// The C library's own functions, past the emulator's stand-ins: the emulator uses
// these for its own work, so that it never re-enters itself.

#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/types.h>

#include <cstddef>

namespace v4l2emu::libc {

int open(const char* path, int flags, mode_t mode);
int close(int fd);
int ioctl(int fd, unsigned long request, void* argument);
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int munmap(void* address, size_t length);
int poll(pollfd* fds, nfds_t count, int timeoutMs);
int epoll_wait(int epfd, epoll_event* events, int capacity, int timeoutMs);
int epoll_ctl(int epfd, int operation, int fd, epoll_event* event);
ssize_t read(int fd, void* buffer, size_t count);
ssize_t write(int fd, const void* buffer, size_t count);
int dup(int fd);

}  // namespace v4l2emu::libc

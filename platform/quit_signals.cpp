#include "platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vizora::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr char kSignalled = 'q';
constexpr char kStop = 's';

// The pipe the handler writes to; a process has one set of signal handlers, so one
// watcher at a time.
volatile sig_atomic_t signalPipe = -1;
struct sigaction previous[std::size(kSignals)];

void OnQuitSignal(int) {
  const int saved = errno;
  const int fd = signalPipe;
  if (fd >= 0) {
    // A full pipe already holds a request; nothing else can be done here.
    [[maybe_unused]] const ssize_t ignored = write(fd, &kSignalled, 1);
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  int ends[2];
  if (signalPipe >= 0 || pipe2(ends, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "vizora: cannot watch for quit signals: %s\n",
                 signalPipe >= 0 ? "already watched" : std::strerror(errno));
    return;
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  fcntl(writeEnd_, F_SETFL, O_NONBLOCK);
  thread_ = std::thread([this] { Watch(); });
  signalPipe = writeEnd_;
  struct sigaction action{};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals() {
  if (!thread_.joinable()) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  signalPipe = -1;
  // Blocking: the stop must reach the watcher even behind a pipe full of requests.
  const int flags = fcntl(writeEnd_, F_GETFL);
  fcntl(writeEnd_, F_SETFL, flags & ~O_NONBLOCK);
  while (write(writeEnd_, &kStop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(readEnd_);
  close(writeEnd_);
}

void QuitSignals::Watch() {
  for (;;) {
    char byte = 0;
    const ssize_t got = read(readEnd_, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == kStop) return;
    if (quit_) quit_();
  }
}

}  // namespace vizora::platform

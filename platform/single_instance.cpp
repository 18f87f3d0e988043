/*
 * Lets one process per user win a file lock and later ones signal it. Claim decides by the lock
 * alone; the socket only carries the request and the reply. The winner stores the callback, then
 * starts Listen on its own thread, which serves one connection at a time; a loser runs
 * AskRunningInstance and keeps neither thread nor lock. The destructor wakes and joins the thread,
 * removes the socket and releases the lock last.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/tick.h"

namespace vizora::platform {

namespace {

constexpr char kRequest[] = "front\n";
constexpr char kReply[] = "ok\n";
constexpr int kReplyTimeoutMs = 2000;

void PrintError(const char* what, const std::string& path) {
  std::fprintf(stderr, "vizora: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
}

// lstat does not follow a link, so a link to a folder fails S_ISDIR. Mask 077 wants no rights for
// group or others: 0700 passes, 0750 does not.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path must also hold the closing NUL, so a path exactly as long as the array is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

// Reads up to `capacity` bytes or until a newline, waiting at most the time-out.
std::string ReadLine(int fd, size_t capacity, int timeoutMs) {
  std::string text;
  const uint32_t start = TickCount();
  while (text.size() < capacity && (text.empty() || text.back() != '\n')) {
    // The time-out covers the whole line, not each byte, so a slow sender cannot stretch it. On
    // time-out, error or a closed connection the partial text is returned, and the callers'
    // comparison fails.
    const int left = timeoutMs - static_cast<int>(TickCount() - start);
    if (left <= 0) break;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, left) <= 0) break;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    text += c;
  }
  return text;
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    // An eventfd takes 8-byte values; this one wakes the poll in Listen. The join comes before the
    // closes because Listen still uses both descriptors. It waits for a callback in progress, so
    // the object must not be destroyed from onBringForward.
    const uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
    listener_.join();
  }
  // Unlinked while the lock is still held, so the next winner's new socket cannot be removed by
  // mistake. A process that lost the lock has no listenFd_ and leaves the winner's socket alone.
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(socketPath_.c_str());
  }
  if (stopFd_ >= 0) close(stopFd_);
  if (lockFd_ >= 0) close(lockFd_);  // releases the lock
}

std::string SingleInstance::Folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    if (IsPrivateFolder(runtime)) return runtime;
  }
  const std::string fallback = "/tmp/vizora-" + std::to_string(getuid());
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Someone else's folder, or a link planted in /tmp, is not ours to use.
  return IsPrivateFolder(fallback) ? fallback : std::string();
}

SingleInstance::Outcome SingleInstance::Claim(std::function<void()> onBringForward) {
  const std::string folder = Folder();
  if (folder.empty()) {
    std::fprintf(stderr, "vizora: no private runtime folder for the single-instance check\n");
    return Outcome::kFailed;
  }
  socketPath_ = folder + "/" + name_ + ".sock";
  const std::string lockPath = folder + "/" + name_ + ".lock";

  // O_CLOEXEC matters for the lock: a child program that inherited the descriptor would keep the
  // lock after this process ended.
  lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    PrintError("cannot open", lockPath);
    return Outcome::kFailed;
  }
  // The kernel drops the lock when its holder ends, however it ends: no stale claims.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    close(lockFd_);
    lockFd_ = -1;
    if (errno != EWOULDBLOCK) {
      PrintError("cannot lock", lockPath);
      return Outcome::kFailed;
    }
    return AskRunningInstance() ? Outcome::kOtherBroughtForward : Outcome::kFailed;
  }

  sockaddr_un address{};
  if (!FillAddress(socketPath_, address)) {
    std::fprintf(stderr, "vizora: runtime folder path too long: %s\n", socketPath_.c_str());
    return Outcome::kFailed;
  }
  unlink(socketPath_.c_str());  // left by an instance that crashed; we hold the lock
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 4) != 0) {
    PrintError("cannot listen on", socketPath_);
    return Outcome::kFailed;
  }
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    PrintError("cannot listen on", socketPath_);
    return Outcome::kFailed;
  }
  // Stored before the thread starts, so Listen can read it without a lock.
  onBringForward_ = std::move(onBringForward);
  listener_ = std::thread([this] { Listen(); });
  return Outcome::kFirst;
}

bool SingleInstance::AskRunningInstance() {
  sockaddr_un address{};
  if (!FillAddress(socketPath_, address)) return false;
  // The running instance may hold the lock a moment before it listens.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Each try takes a new socket, because one whose connect failed is not reliably usable again.
    // Twenty tries 50 ms apart give the winner about a second to start listening.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      bool answered = false;
      if (PeerIsSameUser(fd) && write(fd, kRequest, sizeof kRequest - 1) == sizeof kRequest - 1) {
        answered = ReadLine(fd, sizeof kReply, kReplyTimeoutMs) == kReply;
      }
      close(fd);
      if (!answered) std::fprintf(stderr, "vizora: the running instance did not answer\n");
      return answered;
    }
    close(fd);
    SleepMs(50);
  }
  PrintError("cannot reach the running instance at", socketPath_);
  return false;
}

void SingleInstance::Listen() {
  for (;;) {
    pollfd waiting[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waiting[1].revents != 0) return;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (PeerIsSameUser(fd) && ReadLine(fd, sizeof kRequest, kReplyTimeoutMs) == kRequest) {
      // The reply follows the callback, so a callback that takes longer than kReplyTimeoutMs makes
      // the other process report failure.
      if (onBringForward_) onBringForward_();
      (void)!write(fd, kReply, sizeof kReply - 1);
    }
    close(fd);
  }
}

}  // namespace vizora::platform

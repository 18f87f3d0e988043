/*
 * Wraps the POSIX socket calls as free functions over a plain descriptor that the caller owns and
 * closes. Functions that report failure do so with -1 or false and leave the cause in errno.
 * Connecting is the one operation with several steps: it starts in non-blocking mode and is then
 * waited for in short polls.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vizora::platform {

namespace {
constexpr int kAbandonPollMs = 10;
}  // namespace

int OpenTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

bool ConnectIpv4(int socket, uint32_t address, uint16_t port, const std::function<bool()>& abandon) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (!SetNonBlocking(socket, true)) return false;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
  if (errno != EINPROGRESS) return false;
  // Each turn asks abandon first and then waits up to 10 ms, so a cancel is noticed about that
  // soon. A timeout or an interrupted poll just starts the next turn.
  for (;;) {
    if (abandon()) {
      errno = ECANCELED;
      return false;
    }
    pollfd waiting{socket, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, kAbandonPollMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) break;
  }
  // poll also wakes for a refused connect, so readiness is no proof of success: SO_ERROR holds the
  // outcome, 0 when connected, and errno takes it over for the caller.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
  errno = error;
  return error == 0;
}

bool SetNonBlocking(int socket, bool nonBlocking) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  // F_SETFL replaces the whole set of status flags, so the others are read first and passed back.
  return ::fcntl(socket, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool SetNoDelay(int socket) {
  const int on = 1;
  return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

ssize_t SendSome(int socket, const uint8_t* data, size_t length) {
  ssize_t sent;
  do {
    sent = ::send(socket, data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

ssize_t ReceiveSome(int socket, uint8_t* data, size_t capacity) {
  ssize_t received;
  do {
    received = ::recv(socket, data, capacity, 0);
  } while (received < 0 && errno == EINTR);
  return received;
}

void ShutDownSocket(int socket) { ::shutdown(socket, SHUT_RDWR); }

void CloseSocket(int socket) { ::close(socket); }

std::string Ipv4Text(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr value{};
  value.s_addr = address;
  ::inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

}  // namespace vizora::platform

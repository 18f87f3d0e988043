/*
 * Gives tests TCP sockets on the loopback address, reads and writes of full lengths, and a small
 * HTTP client on top of them. The loops with a time limit fix their end once on the steady clock
 * and wait only for what is left of it, so data that trickles in cannot stretch the limit.
 * Descriptors that are returned belong to the caller, who has to close them; HttpGet closes its
 * own.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vizora::testing {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool Readable(int socket, int timeoutMs) {
  pollfd waiting{socket, POLLIN, 0};
  // poll also reports a hang-up or an error, so a closed or reset connection counts as readable,
  // and the recv that follows tells the difference.
  return ::poll(&waiting, 1, timeoutMs) > 0;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int ListenOnLoopback(uint16_t& port, int backlog) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below, so tests running
  // side by side do not collide.
  sockaddr_in address = Loopback(0);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0) {
    ::close(listener);
    return -1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

int AcceptWithin(int listener, int timeoutMs) {
  if (!Readable(listener, timeoutMs)) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

int ConnectToLoopback(uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

int StartConnectToLoopback(uint16_t port) {
  // Non-blocking, so connect returns at once, normally with EINPROGRESS. The outcome is not looked
  // at here, and the socket stays non-blocking for the caller.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_in address = Loopback(port);
  ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return socket;
}

// After a false result some bytes may already have been taken from the socket into data, so the
// same read cannot simply be started again.
bool ReadExactly(int socket, uint8_t* data, size_t length, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  size_t done = 0;
  while (done < length) {
    const int64_t left = end - NowMs();
    if (left <= 0 || !Readable(socket, static_cast<int>(left))) return false;
    const ssize_t count = ::recv(socket, data + done, length - done, 0);
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

std::vector<uint8_t> ReadExactly(int socket, size_t length, int timeoutMs) {
  std::vector<uint8_t> data(length);
  // A partial read is dropped whole, so the result has either the full length or none. With a
  // length of 0 it is empty on success too.
  if (!ReadExactly(socket, data.data(), length, timeoutMs)) data.clear();
  return data;
}

bool WriteAll(int socket, const uint8_t* data, size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which would end the test process. send may take only part of the data, hence the
    // loop.
    const ssize_t count = ::send(socket, data, length, MSG_NOSIGNAL);
    if (count <= 0) return false;
    data += count;
    length -= static_cast<size_t>(count);
  }
  return true;
}

bool ClosedWithin(int socket, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  for (;;) {
    const int64_t left = end - NowMs();
    if (left <= 0 || !Readable(socket, static_cast<int>(left))) return false;
    uint8_t scratch[4096];
    // Data that still arrives is read and thrown away, because the end of the stream shows only
    // after everything ahead of it has been received.
    const ssize_t count = ::recv(socket, scratch, sizeof scratch, 0);
    if (count <= 0) return true;
  }
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  // The condition is tested before the clock, so it is tried at least once even with a timeout of
  // 0, and once more after the last sleep.
  while (!condition()) {
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

HttpReply HttpGet(uint16_t port, const std::string& path, int timeoutMs) {
  HttpReply reply;
  const int socket = ConnectToLoopback(port);
  if (socket < 0) return reply;
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  WriteAll(socket, reinterpret_cast<const uint8_t*>(request.data()), request.size());
  std::vector<uint8_t> all;
  const int64_t end = NowMs() + timeoutMs;
  for (;;) {
    const int64_t left = end - NowMs();
    // A timeout ends the loop just as the peer's close does, and what has arrived by then is still
    // parsed.
    if (left <= 0 || !Readable(socket, static_cast<int>(left))) break;
    uint8_t chunk[65536];
    const ssize_t count = ::recv(socket, chunk, sizeof chunk, 0);
    if (count <= 0) break;
    all.insert(all.end(), chunk, chunk + count);
  }
  ::close(socket);
  const std::string text(all.begin(), all.end());
  const size_t split = text.find("\r\n\r\n");
  if (split == std::string::npos || text.compare(0, 5, "HTTP/") != 0) return reply;
  // In "HTTP/1.0 200 OK" the first space is at index 8, so atoi starts at the 2 and stops after
  // 200.
  reply.status = std::atoi(text.c_str() + text.find(' ') + 1);
  reply.headers = text.substr(0, split);
  // The text is a byte-for-byte copy, so its offsets hold for the raw bytes too; 4 skips the blank
  // line's "\r\n\r\n".
  reply.body.assign(all.begin() + static_cast<std::ptrdiff_t>(split + 4), all.end());
  return reply;
}

}  // namespace vizora::testing

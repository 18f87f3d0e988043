#pragma once
// Plain sockets on 127.0.0.1 for the tests of the sender and the receiver: a peer that
// listens, a client that connects, and reads and writes with time limits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vizora::testing {

// A listening socket on a free loopback port; -1 on failure.
int ListenOnLoopback(uint16_t& port, int backlog = 8);
// The next connection, or -1 when none came within the time.
int AcceptWithin(int listener, int timeoutMs);
// A blocking connection to a loopback port; -1 on failure.
int ConnectToLoopback(uint16_t port);
// A connection begun without waiting for it (a listener's queue may hold it back).
int StartConnectToLoopback(uint16_t port);

bool ReadExactly(int socket, uint8_t* data, size_t length, int timeoutMs);
std::vector<uint8_t> ReadExactly(int socket, size_t length, int timeoutMs);
bool WriteAll(int socket, const uint8_t* data, size_t length);
// True when the peer closed the connection (or reset it) within the time.
bool ClosedWithin(int socket, int timeoutMs);

// Polls `condition` every millisecond until it holds or the time is over.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

struct HttpReply {
  int status = 0;  // 0 when there was no reply
  std::string headers;
  std::vector<uint8_t> body;
};
// GET of a complete (not streamed) resource, HTTP/1.0.
HttpReply HttpGet(uint16_t port, const std::string& path, int timeoutMs = 5000);

}  // namespace vizora::testing

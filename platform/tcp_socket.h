#pragma once
// The few TCP operations the webcam sender needs, on plain POSIX sockets. Every call
// retries on EINTR; sends never raise SIGPIPE (a peer that went away is an error
// result, not the end of the program).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

namespace vizora::platform {

// A new IPv4 stream socket, or -1 (errno set).
int OpenTcpSocket();
// Connects to an IPv4 address in network byte order, asking `abandon` every few
// milliseconds while the peer has not answered (an unreachable host keeps a connect
// waiting for minutes). False with errno set on failure, ECANCELED when abandoned.
// The socket is left non-blocking.
bool ConnectIpv4(int socket, uint32_t address, uint16_t port, const std::function<bool()>& abandon);
bool SetNonBlocking(int socket, bool nonBlocking);
// Sends every write at once instead of holding a short one back until the peer has
// acknowledged the previous (which, against a peer that delays its acknowledgements,
// costs up to 40 ms on the last piece of each picture).
bool SetNoDelay(int socket);
// Bytes sent (possibly fewer than asked), or -1.
ssize_t SendSome(int socket, const uint8_t* data, size_t length);
// Bytes received, 0 at the end of the stream, or -1 (EAGAIN on a non-blocking socket
// that has nothing yet).
ssize_t ReceiveSome(int socket, uint8_t* data, size_t capacity);
// Ends both directions at once, so that a connect, send or receive blocked in
// another thread returns; the descriptor stays open until CloseSocket.
void ShutDownSocket(int socket);
void CloseSocket(int socket);

// "a.b.c.d" of an address in network byte order.
std::string Ipv4Text(uint32_t address);

}  // namespace vizora::platform

/*
 * Reads a multipart stream of JPEG pictures over one socket. Open connects, sends the request and
 * consumes the reply's headers; each NextPicture call then takes one part, with ReadLine for its
 * text lines and Fill for the picture bytes. Both work on buffer_, where bytes received beyond the
 * current line or picture wait for the next call. NextPicture expects a boundary line first, so it
 * needs an Open that has read the headers.
 */
#include "mjpeg_viewer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "loopback.h"

namespace vizora::testing {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

MjpegViewer::~MjpegViewer() {
  if (socket_ >= 0) ::close(socket_);
}

bool MjpegViewer::Open(uint16_t port, bool readHeaders, int timeoutMs) {
  socket_ = ConnectToLoopback(port);
  if (socket_ < 0) return false;
  const std::string request = "GET /stream.mjpg HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  // From here on a failure leaves socket_ open, and the destructor closes it.
  if (!WriteAll(socket_, reinterpret_cast<const uint8_t*>(request.data()), request.size())) return false;
  if (!readHeaders) return true;
  std::string line;
  bool multipart = false;
  if (!ReadLine(line, timeoutMs) || line.find(" 200 ") == std::string::npos) return false;
  while (ReadLine(line, timeoutMs) && !line.empty()) {
    if (line.find("multipart/x-mixed-replace") != std::string::npos) multipart = true;
  }
  return multipart;
}

std::vector<uint8_t> MjpegViewer::NextPicture(int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  // Once the time is over this gives 0, yet lines and pictures already in the buffer are still
  // delivered, because ReadLine and Fill look there before the clock.
  const auto left = [&] { return static_cast<int>(std::max<int64_t>(0, end - NowMs())); };
  std::string line;
  // Boundary line, possibly after the blank line that ends the previous part.
  do {
    if (!ReadLine(line, left())) return {};
  } while (line.empty());
  if (line.rfind("--", 0) != 0) return {};
  size_t length = 0;
  while (ReadLine(line, left()) && !line.empty()) {
    // 15 is the length of "Content-Length:", and strtoul skips the space after it. A part without
    // this header leaves length at 0 and is refused below.
    if (line.rfind("Content-Length:", 0) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
    if (line.rfind("X-Frame-Tick:", 0) == 0) frameTick_ = static_cast<uint32_t>(std::strtoul(line.c_str() + 13, nullptr, 10));
  }
  if (length == 0 || !Fill(length, left())) return {};
  std::vector<uint8_t> picture(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                               buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + length));
  start_ += length;
  return picture;
}

bool MjpegViewer::Fill(size_t wanted, int timeoutMs) {
  // Read bytes are dropped only after more than 1 MiB of them has gathered, which saves moving the
  // unread rest for every line. This shifts buffer_, so iterators and offsets taken before a Fill
  // no longer hold after it.
  if (start_ > (1u << 20)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  const int64_t end = NowMs() + timeoutMs;
  while (buffer_.size() - start_ < wanted) {
    pollfd waiting{socket_, POLLIN, 0};
    const int64_t left = end - NowMs();
    if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0) return false;
    uint8_t chunk[65536];
    const ssize_t count = ::recv(socket_, chunk, sizeof chunk, 0);
    if (count <= 0) return false;
    buffer_.insert(buffer_.end(), chunk, chunk + count);
  }
  return true;
}

bool MjpegViewer::ReadLine(std::string& line, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  for (;;) {
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto newline = std::find(first, buffer_.end(), '\n');
    if (newline != buffer_.end()) {
      line.assign(first, newline);
      // Without the carriage return a blank line is an empty string, which the callers take as the
      // end of the headers.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start_ = static_cast<size_t>(newline - buffer_.begin()) + 1;
      return true;
    }
    const int64_t left = end - NowMs();
    // One byte more than is unread makes Fill receive at least once; the search then starts afresh
    // with new iterators.
    if (left <= 0 || !Fill(buffer_.size() - start_ + 1, static_cast<int>(left))) return false;
  }
}

}  // namespace vizora::testing

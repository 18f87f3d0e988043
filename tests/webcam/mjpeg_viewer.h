#pragma once
// An HTTP viewer of the receiver's /stream.mjpg that takes the pictures part by part,
// as a browser would; HTTP/1.0, so the parts arrive without chunk framing.

#include <cstdint>
#include <string>
#include <vector>

namespace vizora::testing {

class MjpegViewer {
 public:
  MjpegViewer() = default;
  MjpegViewer(const MjpegViewer&) = delete;
  MjpegViewer& operator=(const MjpegViewer&) = delete;
  ~MjpegViewer();

  // Sends the request and reads the reply's headers; false when the reply is not a
  // multipart stream. With `readHeaders` false only the request is sent (a viewer
  // that never reads).
  bool Open(uint16_t port, bool readHeaders = true, int timeoutMs = 5000);
  // The next picture; empty when none came within the time or the stream ended.
  std::vector<uint8_t> NextPicture(int timeoutMs);
  // The X-Frame-Tick of the last picture (the sender's clock when the frame arrived there).
  uint32_t frameTick() const { return frameTick_; }
  int socket() const { return socket_; }

 private:
  bool Fill(size_t wanted, int timeoutMs);
  bool ReadLine(std::string& line, int timeoutMs);

  int socket_ = -1;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;  // first unread byte of buffer_
  uint32_t frameTick_ = 0;
};

}  // namespace vizora::testing

#pragma once
// Reads the sender's packets (webcam/webcam_protocol.h) from what a connection has
// received, puts back the eight leading bytes of each JPEG stream and checks what it
// reads. Pure: no sockets, no state, safe on any bytes, so it can be fed anything.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vizora::receiver {

// No picture of a handheld's camera or screen comes near this; a larger length is a
// broken or hostile stream, not something to allocate for.
inline constexpr uint32_t kMaxJpegLength = 16u << 20;

struct ReceivedFrame {
  uint32_t frameTick = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> jpeg;  // the whole stream, its first 8 bytes restored
};

enum class PacketStatus {
  kNeedMore,  // `size` = bytes from the packet start needed before it can be read
  kFrame,     // `frame` holds the picture; `size` = bytes the packet took
  kBad,       // the connection must be dropped; `error` says why
};

struct PacketRead {
  PacketStatus status = PacketStatus::kNeedMore;
  size_t size = 0;
  std::string error;
};

// `received` starts at a packet boundary. The header is judged as soon as its 32
// bytes are there, so a bad length never makes the caller wait for (or buffer) the
// bytes it announces.
PacketRead ReadPacket(std::span<const uint8_t> received, ReceivedFrame& frame);

}  // namespace vizora::receiver

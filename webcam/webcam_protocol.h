#pragma once
// What the webcam sender and its receiver agree on (docs/webcam-protocol.md).
//
// The device opens one TCP connection to port 2047 of the receiver. The receiver
// answers with the four letters of kReceiverGreeting and sends nothing more; then
// the device sends one packet per frame, back to back:
//
//   offset  size    content (little-endian)
//    0      20      zeros
//   20       4      kStreamWord1
//   24       4      kStreamWord2
//   28       4      L, the length of the JPEG stream
//   32       4      frame tick in ms        } in place of the first 8 bytes of the JPEG
//   36       2      picture width           } stream, which are always kJpegLead and
//   38       2      picture height          } which the receiver puts back
//   40   L - 8      the JPEG stream from its ninth byte on
//
// The frame consumer encodes straight into the packet buffer at kPacketHeaderSize,
// writes the fields over the stream's first bytes, and the sender sends the buffer as
// it is: no frame is copied on its way out.

#include <array>
#include <cstdint>

namespace vizora {

inline constexpr uint16_t kWebcamPort = 2047;

inline constexpr std::array<uint8_t, 4> kReceiverGreeting{'V', 'Z', 'R', 'X'};
// "VIZO" and "WCAM" on the wire.
inline constexpr uint32_t kStreamWord1 = 0x4F5A4956;
inline constexpr uint32_t kStreamWord2 = 0x4D414357;

inline constexpr uint32_t kPacketHeaderSize = 32;
inline constexpr uint32_t kStreamWord1Offset = 20;
inline constexpr uint32_t kStreamWord2Offset = 24;
inline constexpr uint32_t kJpegLengthOffset = 28;
inline constexpr uint32_t kFrameTickOffset = 32;
inline constexpr uint32_t kPictureSizeOffset = 36;

// SOI and the start of the JFIF APP0 segment: how every stream of Vizora's encoders
// begins, and so what the tick and size fields may stand in for.
inline constexpr std::array<uint8_t, 8> kJpegLead{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};

// Packets go out in sends of at most this many bytes.
inline constexpr uint32_t kMaxSendChunk = 10000;

struct PacketFields {
  uint32_t jpegLength = 0;  // L, at least 8
  uint32_t frameTick = 0;   // when the frame arrived
  int32_t pictureWidth = 0;   // as configured, before the JPEG orientation turns it
  int32_t pictureHeight = 0;
  int32_t orientation = 0;    // JPEG orientation: 1 and 3 are quarter turns
};

// Writes bytes 0..39 of a packet whose JPEG stream already starts at
// packet + kPacketHeaderSize (its first 8 bytes are overwritten). The size fields hold
// the transmitted picture: width and height exchanged for a quarter turn. Returns the
// packet length, L + 32.
uint32_t WritePacketFields(uint8_t* packet, const PacketFields& fields);

inline void StoreLittleEndian32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t LoadLittleEndian32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

}  // namespace vizora

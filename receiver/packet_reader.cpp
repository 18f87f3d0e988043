/*
 * Decides from the bytes at the start of a connection's buffer whether a packet is incomplete,
 * broken or a picture. The cheap header checks come first, then the wait for the full length, and
 * only then is the JPEG stream rebuilt and its structure compared with the header. The caller's
 * frame is filled before those last checks, so its contents count only when the status is kFrame.
 */
#include "receiver/packet_reader.h"

#include <algorithm>

#include "receiver/jpeg_structure.h"
#include "webcam/webcam_protocol.h"

namespace vizora::receiver {

namespace {

// The JFIF identifier goes on where the restored bytes end ("JF" + "IF\0").
constexpr uint8_t kJfifRest[] = {'I', 'F', 0x00};

PacketRead Bad(std::string error) { return PacketRead{PacketStatus::kBad, 0, std::move(error)}; }

}  // namespace

PacketRead ReadPacket(std::span<const uint8_t> received, ReceivedFrame& frame) {
  if (received.size() < kPacketHeaderSize) return PacketRead{PacketStatus::kNeedMore, kPacketHeaderSize, {}};
  const uint8_t* header = received.data();
  if (LoadLittleEndian32(header + kStreamWord1Offset) != kStreamWord1 ||
      LoadLittleEndian32(header + kStreamWord2Offset) != kStreamWord2) {
    return Bad("not a Vizora webcam packet");
  }
  const uint32_t length = LoadLittleEndian32(header + kJpegLengthOffset);
  // The stream must be longer than the 8 restored bytes and the 3 that are compared below, so 12
  // is the smallest length that passes. This also keeps that comparison inside the packet.
  if (length <= kJpegLead.size() + sizeof kJfifRest || length > kMaxJpegLength) {
    return Bad("JPEG length " + std::to_string(length) + " out of range");
  }
  const size_t packetSize = size_t{kPacketHeaderSize} + length;
  if (received.size() < packetSize) return PacketRead{PacketStatus::kNeedMore, packetSize, {}};

  // The length includes the 8 leading bytes, so their places in the packet are skipped here and
  // filled from kJpegLead instead.
  const uint8_t* rest = header + kPacketHeaderSize + kJpegLead.size();
  if (!std::equal(std::begin(kJfifRest), std::end(kJfifRest), rest)) return Bad("the JPEG stream is not JFIF");
  const uint32_t size = LoadLittleEndian32(header + kPictureSizeOffset);
  frame.frameTick = LoadLittleEndian32(header + kFrameTickOffset);
  // The low half is the width and the high half the height: 0x00F00140 is 320x240.
  frame.width = static_cast<uint16_t>(size);
  frame.height = static_cast<uint16_t>(size >> 16);
  frame.jpeg.assign(kJpegLead.begin(), kJpegLead.end());
  frame.jpeg.insert(frame.jpeg.end(), rest, header + packetSize);

  const JpegCheck check = CheckJpegStructure(frame.jpeg);
  if (!check.valid) return Bad("broken JPEG stream: " + check.error);
  if (check.width != frame.width || check.height != frame.height) {
    return Bad("size field " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
               " disagrees with the JPEG's " + std::to_string(check.width) + "x" + std::to_string(check.height));
  }
  // Only the picture loses its zero fill; the size returned still covers it, so the next packet
  // starts at the right byte.
  frame.jpeg.resize(check.end);
  return PacketRead{PacketStatus::kFrame, packetSize, {}};
}

}  // namespace vizora::receiver

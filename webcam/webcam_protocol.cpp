/*
 * Fills in the packet fields around and over the start of a JPEG stream already in the buffer.
 */
#include "webcam/webcam_protocol.h"

#include <cstring>

namespace vizora {

uint32_t WritePacketFields(uint8_t* packet, const PacketFields& fields) {
  const bool quarterTurn = fields.orientation == 1 || fields.orientation == 3;
  const uint32_t width = static_cast<uint16_t>(quarterTurn ? fields.pictureHeight : fields.pictureWidth);
  const uint32_t height = static_cast<uint16_t>(quarterTurn ? fields.pictureWidth : fields.pictureHeight);
  std::memset(packet, 0, kStreamWord1Offset);
  StoreLittleEndian32(packet + kStreamWord1Offset, kStreamWord1);
  StoreLittleEndian32(packet + kStreamWord2Offset, kStreamWord2);
  StoreLittleEndian32(packet + kJpegLengthOffset, fields.jpegLength);
  StoreLittleEndian32(packet + kFrameTickOffset, fields.frameTick);
  // The low half is the width: 640x480 with orientation 1 gives 480 | 640 << 16, or 0x028001E0.
  // The 16-bit casts keep the width out of the height's half.
  StoreLittleEndian32(packet + kPictureSizeOffset, width | height << 16);
  return fields.jpegLength + kPacketHeaderSize;
}

}  // namespace vizora

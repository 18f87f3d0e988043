// What a sender can send the receiver: the input is the byte stream of one
// connection, read packet by packet as the receiver's link reads it (the header
// alone first, then the whole packet it announces). Every picture handed on must be
// a JPEG stream that the receiver's own check still accepts as it is handed on.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "receiver/jpeg_structure.h"
#include "receiver/packet_reader.h"
#include "webcam/webcam_protocol.h"

namespace {

using namespace vizora;
using namespace vizora::receiver;

// The structure check alone, on any bytes: what it accepts stays accepted once cut
// to the end it reports.
void CheckStructure(std::span<const uint8_t> bytes) {
  const std::vector<uint8_t> copy(bytes.begin(), bytes.end());  // exact size: a read past it is caught
  const JpegCheck check = CheckJpegStructure(copy);
  if (!check.valid) return;
  FUZZ_CHECK(check.end >= 4 && check.end <= copy.size() && copy.size() - check.end <= kMaxZeroFill);
  FUZZ_CHECK(copy[check.end - 2] == 0xFF && copy[check.end - 1] == 0xD9);
  const std::vector<uint8_t> cut(copy.begin(), copy.begin() + static_cast<ptrdiff_t>(check.end));
  const JpegCheck again = CheckJpegStructure(cut);
  FUZZ_CHECK(again.valid && again.end == check.end && again.width == check.width && again.height == check.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckStructure({data, size});
  std::span<const uint8_t> stream(data, size);
  while (!stream.empty()) {
    size_t wanted = kPacketHeaderSize;
    PacketRead read;
    for (int pass = 0; pass < 2 && wanted <= stream.size(); ++pass) {
      const std::vector<uint8_t> piece(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(wanted));
      ReceivedFrame frame;
      read = ReadPacket(piece, frame);
      if (read.status == PacketStatus::kNeedMore) {
        FUZZ_CHECK(read.size > piece.size() && read.size <= kPacketHeaderSize + kMaxJpegLength);
        wanted = read.size;
        continue;
      }
      if (read.status == PacketStatus::kFrame) {
        FUZZ_CHECK(read.size == piece.size());
        const JpegCheck check = CheckJpegStructure(frame.jpeg);
        FUZZ_CHECK(check.valid && check.end == frame.jpeg.size());
        FUZZ_CHECK(check.width == frame.width && check.height == frame.height);
        FUZZ_CHECK(frame.jpeg.size() <= read.size - kPacketHeaderSize);
      } else {
        FUZZ_CHECK(!read.error.empty());
      }
      break;
    }
    if (read.status != PacketStatus::kFrame) break;  // the link drops the sender or waits
    stream = stream.subspan(read.size);
  }
  return 0;
}

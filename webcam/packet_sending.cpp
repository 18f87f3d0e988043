#include "webcam/packet_sending.h"

#include <algorithm>

#include "webcam/webcam_protocol.h"

namespace vizora {

bool SendPacket(const uint8_t* packet, uint32_t length, const SendFunction& send, const TickFunction& now,
                ConnectionCounters& counters) {
  uint32_t offset = 0;
  while (offset < length) {
    const uint32_t tick = now();
    // The time counts from the connection's first send, so the rate is an average
    // over the whole connection and not over the latest packet alone.
    if (counters.bytesSent != 0) {
      counters.sendingTimeMs = tick - counters.firstSendTick;
    } else {
      counters.firstSendTick = tick;
    }
    const ssize_t sent = send(packet + offset, std::min(length - offset, kMaxSendChunk));
    if (sent <= 0) return false;
    counters.lastSendTick = tick != 0 ? tick : 1;  // 0 means none
    counters.bytesSent += static_cast<uint32_t>(sent);
    offset += static_cast<uint32_t>(sent);
  }
  return true;
}

}  // namespace vizora

#pragma once
// Sending one packet, and the connection's counters that the overlay turns into
// "Webcam N kb/s": bytes sent since the connection was made over the time from its
// first send to the start of its latest one.

#include <atomic>
#include <cstdint>
#include <functional>

#include <sys/types.h>

namespace vizora {

struct ConnectionCounters {
  std::atomic<uint32_t> bytesSent{0};
  std::atomic<uint32_t> sendingTimeMs{0};
  std::atomic<uint32_t> firstSendTick{0};
  // Tick of the latest successful send; 0 = none since the connection was made or
  // since the stall rule dropped it.
  std::atomic<uint32_t> lastSendTick{0};

  void Restart() {
    bytesSent = 0;
    sendingTimeMs = 0;
  }
};

// Sends what it can of the bytes given: the count sent, or -1 on an error.
using SendFunction = std::function<ssize_t(const uint8_t* data, size_t length)>;
using TickFunction = std::function<uint32_t()>;

// Sends the packet in chunks of at most kMaxSendChunk bytes; a short send goes on
// with the rest. False when a send fails (the packet is then given up).
bool SendPacket(const uint8_t* packet, uint32_t length, const SendFunction& send, const TickFunction& now,
                ConnectionCounters& counters);

// The average rate of the connection in bytes per millisecond (about kB/s); 0 until
// the time has started.
inline uint32_t WebcamRate(uint32_t bytesSent, uint32_t sendingTimeMs) {
  return sendingTimeMs == 0 ? 0 : bytesSent / sendingTimeMs;
}

}  // namespace vizora

#pragma once
// The webcam sender: one thread that connects to the receiver, checks its greeting and
// sends the packets the frame consumer hands over, so that a slow network costs the
// camera dropped frames and never a slower capture.
//
//   Start ──> starting (busy, no connection) ──connect──> idle ──hand-over──> sending
//                  ^                                       ^  <──end of packet──┘
//                  └── connecting (no connection) <── drop ┘
//   Stop from any state ──> stopped
//
// Connecting: resolve the host, up to 10 connect tries 500 ms apart, then wait up to
// 1000 ms for the four greeting letters; any failure counts one attempt and the next
// procedure starts at once. A failed send keeps the connection: only the stall rule
// (DropIfStalled) and Stop give it up.
//
// The hand-over: the frame consumer may write the packet buffer only between a
// successful BeginPacket and HandOver (or CancelPacket); the sender reads it only while
// it sends. A packet handed over while the sender is connecting waits, and a newer one
// replaces it, so the newest frame goes out once the connection is made.
//
// The frame consumer, for every frame in the Webcam mode ("work" is the work image):
//   if (!sender.Connected()) { restart the rate display } else sender.DropIfStalled(frameTick);
//   if (!sender.BeginPacket()) return;                     // busy: the frame is dropped
//   size = encode into work + kPacketHeaderSize (or keep the last one, unchanged screen);
//   if (size == 0) { sender.CancelPacket(); return; }
//   length = WritePacketFields(work, {size, frameTick, width, height, orientation});
//   sender.HandOver(work, length, pendingChecksum);        // DeliveredTag() once it went out

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"
#include "webcam/packet_sending.h"
#include "webcam/webcam_protocol.h"

namespace vizora {

inline constexpr int kConnectTries = 10;
inline constexpr uint32_t kConnectRetryMs = 500;
inline constexpr uint32_t kGreetingPollMs = 100;
inline constexpr uint32_t kGreetingTimeoutMs = 1000;
// A connection with no successful send for longer than this is made anew.
inline constexpr uint32_t kStallLimitMs = 32768;

struct WebcamStatus {
  bool connected = false;
  int32_t attempts = 0;  // failed connection attempts since the last connection
  uint32_t bytesSent = 0;
  uint32_t sendingTimeMs = 0;
};

class WebcamSender {
 public:
  WebcamSender() = default;
  WebcamSender(const WebcamSender&) = delete;
  WebcamSender& operator=(const WebcamSender&) = delete;
  ~WebcamSender() { Stop(); }

  // User-interface thread. Starts the sender thread for `host` (a name or a dotted
  // address); false when it is already running or the thread cannot be made.
  bool Start(const std::string& host, uint16_t port = kWebcamPort);
  // Ends the thread within about 100 ms, whatever it is doing, and closes the
  // connection. Nothing happens when it is not running.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // Where the last Start sends to.
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

  // Capture thread: claims the packet buffer. False while the sender is busy (sending,
  // or not yet connected since Start): the frame is dropped.
  bool BeginPacket();
  // Gives the claimed buffer to the sender thread. `tag` comes back from DeliveredTag
  // once the packet went out (the frame consumer passes its frame checksum).
  void HandOver(const uint8_t* packet, uint32_t length, uint32_t tag = 0);
  // Gives the claimed buffer back without a packet (encoding failed).
  void CancelPacket();
  bool Busy() const { return handOver_.load() == kBusy; }

  // Capture thread, for every frame while connected: drops the connection when the
  // latest successful send lies more than kStallLimitMs before `frameTick`; true then.
  bool DropIfStalled(uint32_t frameTick);
  // Closes the connection from outside the sender thread; the thread connects again
  // when its next packet fails.
  void DropConnection();

  // Any thread.
  WebcamStatus Status() const;
  bool Connected() const { return connected_.load(); }
  uint32_t LastSendTick() const { return counters_.lastSendTick.load(); }
  uint32_t DeliveredTag() const { return deliveredTag_.load(); }
  bool LastSendFailed() const { return sendFailed_.load(); }
  uint32_t PacketsSent() const { return packetsSent_.load(); }

 private:
  // Who may touch the packet buffer.
  enum HandOverState : int {
    kBusy,     // the sender: sending, or not connected yet since Start
    kFree,     // nobody; nothing pending
    kWriting,  // the frame consumer, between BeginPacket and HandOver
    kReady,    // a packet waits for the sender
  };

  void Run();
  bool Connect();
  bool ReceiveGreeting(int socket);
  void SendPending();
  // Makes `socket` the one Stop and DropConnection shut down; false when a stop came first.
  bool PublishSocket(int socket);
  void CloseSocket();
  // Prints the cause of a failed attempt, once until it changes or a connection is made.
  void Report(const std::string& message);
  bool StopRequested() const { return stop_.load(); }

  std::string host_;
  uint16_t port_ = kWebcamPort;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  platform::Event stopEvent_{platform::Event::Mode::kManualReset};
  platform::Event wake_{platform::Event::Mode::kManualReset};

  std::atomic<int> handOver_{kBusy};
  const uint8_t* packet_ = nullptr;  // valid from HandOver until the send ends
  uint32_t packetLength_ = 0;
  uint32_t packetTag_ = 0;

  // The socket is closed only by the sender thread, under the lock, so Stop and
  // DropConnection never shut down a descriptor that has been reused.
  std::mutex socketMutex_;
  int socket_ = -1;
  bool dropped_ = false;  // DropConnection came while connecting

  std::atomic<bool> connected_{false};
  std::atomic<int32_t> attempts_{0};
  ConnectionCounters counters_;
  std::atomic<bool> sendFailed_{false};
  std::atomic<uint32_t> deliveredTag_{0};
  std::atomic<uint32_t> packetsSent_{0};
  std::string lastReport_;
};

}  // namespace vizora

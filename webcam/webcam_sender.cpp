/*
 * Runs one thread that connects, checks the greeting, then sleeps until a packet is handed over
 * and sends it straight from the caller's buffer. The atomic handOver_ decides who owns that
 * buffer, so a caller that cannot claim it drops its frame instead of waiting. socketMutex_ is
 * held around descriptor changes but not during a send, which lets another thread shut the socket
 * down under a blocked call.
 */
#include "webcam/webcam_sender.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/host_lookup.h"
#include "platform/tcp_socket.h"
#include "platform/tick.h"

namespace vizora {

bool WebcamSender::Start(const std::string& host, uint16_t port) {
  if (Running()) return false;
  host_ = host;
  port_ = port;
  stop_ = false;
  stopEvent_.Reset();
  wake_.Reset();
  handOver_ = kBusy;
  connected_ = false;
  attempts_ = 0;
  counters_.Restart();
  counters_.lastSendTick = 0;
  sendFailed_ = false;
  packetsSent_ = 0;
  lastReport_.clear();
  try {
    thread_ = std::thread(&WebcamSender::Run, this);
  } catch (const std::system_error& failure) {
    std::fprintf(stderr, "vizora: cannot start the webcam sender: %s\n", failure.what());
    return false;
  }
  return true;
}

void WebcamSender::Stop() {
  if (!Running()) return;
  stop_ = true;
  // stop_ is set before the events so that a woken thread already sees it.
  stopEvent_.Set();
  wake_.Set();
  {
    std::lock_guard lock(socketMutex_);
    // Shutting down ends a blocked send; closing waits for the join below, when the thread can no
    // longer be using the descriptor.
    if (socket_ >= 0) platform::ShutDownSocket(socket_);
  }
  thread_.join();
  CloseSocket();
  connected_ = false;
  handOver_ = kBusy;
}

bool WebcamSender::BeginPacket() {
  int expected = kFree;
  if (handOver_.compare_exchange_strong(expected, kWriting)) return true;
  // A packet still waiting for a connection is replaced by the newer frame.
  expected = kReady;
  return handOver_.compare_exchange_strong(expected, kWriting);
}

void WebcamSender::HandOver(const uint8_t* packet, uint32_t length, uint32_t tag) {
  packet_ = packet;
  packetLength_ = length;
  packetTag_ = tag;
  // kReady is stored after the three plain fields: the sender reads them only once its exchange
  // has seen this state.
  handOver_.store(kReady);
  wake_.Set();
}

void WebcamSender::CancelPacket() { handOver_.store(kFree); }

bool WebcamSender::DropIfStalled(uint32_t frameTick) {
  const uint32_t last = counters_.lastSendTick;
  // The unsigned difference survives tick wrap-around; read as signed, it is negative for a frame
  // older than the last send, which drops nothing. With last = 1000, tick 33768 keeps the
  // connection and 33769 drops it.
  if (last == 0 || static_cast<int32_t>(frameTick - last) <= static_cast<int32_t>(kStallLimitMs)) return false;
  DropConnection();
  return true;
}

void WebcamSender::DropConnection() {
  std::lock_guard lock(socketMutex_);
  attempts_ = 0;
  // Zero disarms DropIfStalled until a send succeeds again.
  counters_.lastSendTick = 0;
  connected_ = false;
  dropped_ = true;
  if (socket_ >= 0) platform::ShutDownSocket(socket_);
}

WebcamStatus WebcamSender::Status() const {
  return WebcamStatus{connected_.load(), attempts_.load(), counters_.bytesSent.load(),
                      counters_.sendingTimeMs.load()};
}

void WebcamSender::Run() {
  while (!StopRequested()) {
    if (!connected_) {
      if (!Connect()) {
        if (!StopRequested()) ++attempts_;
        continue;
      }
    }
    attempts_ = 0;
    // A packet handed over while connecting has left wake_ set, so this returns at once.
    // DropConnection does not set it: the thread notices a drop only after its next wake-up.
    wake_.Wait(platform::kWaitForever);
    // Reset before looking at the hand-over state: a later hand-over sets the event again and is
    // not lost.
    wake_.Reset();
    if (StopRequested()) break;
    SendPending();
  }
}

void WebcamSender::SendPending() {
  int expected = kReady;
  // Nothing ready: the consumer is still writing a newer frame and wakes us again.
  if (!handOver_.compare_exchange_strong(expected, kBusy)) return;
  if (packetLength_ != 0) {
    int socket;
    {
      std::lock_guard lock(socketMutex_);
      socket = socket_;
    }
    const bool sent = SendPacket(
        packet_, packetLength_,
        [socket](const uint8_t* data, size_t length) { return platform::SendSome(socket, data, length); },
        platform::TickCount, counters_);
    sendFailed_ = !sent;
    if (sent) {
      deliveredTag_ = packetTag_;
      ++packetsSent_;
    }
  }
  handOver_.store(kFree);
}

bool WebcamSender::Connect() {
  counters_.Restart();
  CloseSocket();
  {
    std::lock_guard lock(socketMutex_);
    dropped_ = false;
  }
  const auto abandon = [this] { return StopRequested(); };
  const platform::HostLookup lookup = platform::LookUpIpv4(host_, abandon);
  if (!lookup.address) {
    if (StopRequested()) return false;
    Report(host_ + ": " + lookup.error);
    // A host that cannot be found takes as long as one that refuses every try: the
    // attempts are counted at the same pace, not as fast as the lookups fail.
    stopEvent_.Wait((kConnectTries - 1) * kConnectRetryMs);
    return false;
  }
  const std::string peer = host_ + ":" + std::to_string(port_);
  int socket = -1;
  for (int tries = 1;; ++tries) {
    socket = platform::OpenTcpSocket();
    if (socket < 0) {
      Report(std::string("cannot make a socket: ") + std::strerror(errno));
      return false;
    }
    // On false the descriptor stays in socket_, and Stop closes it after the join.
    if (!PublishSocket(socket)) return false;
    if (platform::ConnectIpv4(socket, *lookup.address, port_, abandon)) {
      platform::SetNoDelay(socket);
      break;
    }
    // Saved first, since closing may change errno.
    const int cause = errno;
    CloseSocket();
    if (StopRequested()) return false;
    // Ten tries have nine pauses between them, 9 * 500 = 4500 ms, the same wait as for an unknown
    // host.
    if (tries == kConnectTries) {
      Report(peer + ": " + std::strerror(cause));
      return false;
    }
    if (stopEvent_.Wait(kConnectRetryMs)) return false;
  }
  if (!ReceiveGreeting(socket)) {
    CloseSocket();
    return false;
  }
  // Checked under the lock DropConnection takes, so a drop during connecting is not overwritten by
  // connected_ = true. The socket left open then is closed by the next Connect or by Stop.
  std::lock_guard lock(socketMutex_);
  if (dropped_ || StopRequested()) return false;
  connected_ = true;
  int expected = kBusy;
  handOver_.compare_exchange_strong(expected, kFree);  // a waiting packet stays ready
  lastReport_.clear();
  return true;
}

bool WebcamSender::ReceiveGreeting(int socket) {
  std::array<uint8_t, kReceiverGreeting.size()> greeting{};
  size_t received = 0;
  const uint32_t start = platform::TickCount();
  while (received < greeting.size()) {
    if (stopEvent_.Wait(kGreetingPollMs)) return false;
    const ssize_t count = platform::ReceiveSome(socket, greeting.data() + received, greeting.size() - received);
    if (count > 0) received += static_cast<size_t>(count);
    if (received < greeting.size() && platform::TickCount() - start >= kGreetingTimeoutMs) {
      Report(host_ + ":" + std::to_string(port_) + ": no greeting from the receiver");
      return false;
    }
  }
  if (greeting != kReceiverGreeting) {
    Report(host_ + ":" + std::to_string(port_) + ": the peer is not a Vizora receiver");
    return false;
  }
  // The greeting is polled, but SendPacket needs blocking sends, since it takes a count of zero or
  // less as failure.
  return platform::SetNonBlocking(socket, false);
}

bool WebcamSender::PublishSocket(int socket) {
  std::lock_guard lock(socketMutex_);
  socket_ = socket;
  // Stop sets stop_ before taking this lock, so either this check sees it or Stop finds the socket
  // published.
  if (StopRequested()) {
    platform::ShutDownSocket(socket);
    return false;
  }
  return true;
}

void WebcamSender::CloseSocket() {
  std::lock_guard lock(socketMutex_);
  if (socket_ >= 0) platform::CloseSocket(socket_);
  socket_ = -1;
}

void WebcamSender::Report(const std::string& message) {
  if (message == lastReport_) return;
  lastReport_ = message;
  std::fprintf(stderr, "vizora: webcam: %s\n", message.c_str());
}

}  // namespace vizora

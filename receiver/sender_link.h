#pragma once
// The sender's side of the receiver: listens for the device, greets it, reads its
// packets and hands every good picture on. One sender at a time: a connection that
// comes while one streams is closed at once and counted. Whatever a connection sends
// that is not a well-formed packet drops that connection (with the reason on stderr);
// the listener goes on. Runs on the thread of its event base.

#include <cstdint>
#include <functional>
#include <string>

#include "receiver/packet_reader.h"

struct bufferevent;
struct event_base;
struct evconnlistener;
struct sockaddr;

namespace vizora::receiver {

class SenderLink {
 public:
  using FrameHandler = std::function<void(ReceivedFrame&&)>;
  using ByteCounter = std::function<void(uint64_t)>;

  SenderLink(event_base* base, uint32_t idleTimeoutSeconds, FrameHandler onFrame, ByteCounter onBytes);
  SenderLink(const SenderLink&) = delete;
  SenderLink& operator=(const SenderLink&) = delete;
  ~SenderLink();

  // Listens at `port` (0: any free port) of `address`, a dotted IPv4 address (empty:
  // every address); false with the cause printed.
  bool Listen(const std::string& address, uint16_t port);
  uint16_t port() const { return port_; }
  uint32_t refusedCount() const { return refused_; }
  // Called when a sender has been taken and greeted, before its first picture.
  void SetConnectHandler(std::function<void()> onConnect) { onConnect_ = std::move(onConnect); }

 private:
  static void OnAccept(evconnlistener*, int socket, ::sockaddr* address, int length, void* self);
  static void OnRead(bufferevent* connection, void* self);
  static void OnEvent(bufferevent* connection, short what, void* self);

  void Accept(int socket, const std::string& peer);
  void ReadPackets();
  void Drop(const std::string& reason);
  void Close();

  event_base* base_;
  uint32_t idleTimeoutSeconds_;
  FrameHandler onFrame_;
  ByteCounter onBytes_;
  std::function<void()> onConnect_;
  evconnlistener* listener_ = nullptr;
  uint16_t port_ = 0;
  bufferevent* sender_ = nullptr;
  std::string senderName_;
  uint32_t refused_ = 0;
  size_t counted_ = 0;  // bytes of the unread input already passed to onBytes_
  ReceivedFrame frame_;  // reused, so its buffer is not allocated anew for every picture
};

}  // namespace vizora::receiver

/*
 * Runs the receiver's TCP end on libevent callbacks. The listener leads to Accept, which wraps the
 * socket in a bufferevent; that then calls ReadPackets for data and OnEvent for a timeout, an
 * error or the end. A non-null sender_ marks the single place as taken, and Close gives it back.
 * Listen has to succeed before a sender can arrive and before port() tells the real port.
 */
#include "receiver/sender_link.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "webcam/webcam_protocol.h"

namespace vizora::receiver {

namespace {

// The listener is bound to IPv4, so other families get a neutral name. The port lies in network
// byte order and needs ntohs before it is printed.
std::string PeerName(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return "a sender";
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(ipv4->sin_port));
}

// Reading pauses when this much waits unread: the largest packet and a read's worth.
constexpr size_t kInputHighWater = size_t{kPacketHeaderSize} + kMaxJpegLength + (64u << 10);

}  // namespace

SenderLink::SenderLink(event_base* base, uint32_t idleTimeoutSeconds, FrameHandler onFrame, ByteCounter onBytes)
    : base_(base), idleTimeoutSeconds_(idleTimeoutSeconds), onFrame_(std::move(onFrame)), onBytes_(std::move(onBytes)) {}

// The event base is not owned here and has to outlive this object, because both the connection and
// the listener are registered with it.
SenderLink::~SenderLink() {
  Close();
  if (listener_ != nullptr) evconnlistener_free(listener_);
}

bool SenderLink::Listen(const std::string& where, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  // inet_pton takes dotted numbers only and looks up no host names, so "localhost" is refused. An
  // empty string skips the call and keeps INADDR_ANY.
  if (!where.empty() && ::inet_pton(AF_INET, where.c_str(), &address.sin_addr) != 1) {
    std::fprintf(stderr, "vizora-receiver: %s is not an IPv4 address to listen on\n", where.c_str());
    return false;
  }
  listener_ = evconnlistener_new_bind(base_, &SenderLink::OnAccept, this,
                                      LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE | LEV_OPT_CLOSE_ON_EXEC, 16,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (listener_ == nullptr) {
    std::fprintf(stderr, "vizora-receiver: cannot listen on port %u%s%s: %s\n", port, where.empty() ? "" : " of ",
                 where.c_str(), std::strerror(errno));
    return false;
  }
  // With port 0 the system picks the port, so the number is read back from the bound socket.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(evconnlistener_get_fd(listener_), reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  return true;
}

void SenderLink::OnAccept(evconnlistener*, int socket, sockaddr* address, int, void* self) {
  static_cast<SenderLink*>(self)->Accept(socket, PeerName(address));
}

void SenderLink::Accept(int socket, const std::string& peer) {
  // No bufferevent owns the new socket yet, so it has to be closed by hand. Once
  // bufferevent_socket_new succeeds, BEV_OPT_CLOSE_ON_FREE makes freeing the bufferevent close it.
  if (sender_ != nullptr) {
    ::close(socket);
    ++refused_;
    std::fprintf(stderr, "vizora-receiver: %s: refused, %s is streaming (%u refused so far)\n", peer.c_str(),
                 senderName_.c_str(), refused_);
    return;
  }
  sender_ = bufferevent_socket_new(base_, socket, BEV_OPT_CLOSE_ON_FREE);
  if (sender_ == nullptr) {
    ::close(socket);
    std::fprintf(stderr, "vizora-receiver: %s: cannot take the connection\n", peer.c_str());
    return;
  }
  senderName_ = peer;
  bufferevent_setcb(sender_, &SenderLink::OnRead, nullptr, &SenderLink::OnEvent, this);
  // The limit has to stay above the largest packet: if reading paused before a packet was
  // complete, nothing would be drained and the connection would stall.
  bufferevent_setwatermark(sender_, EV_READ, 0, kInputHighWater);
  // The time limit covers reading only; the null argument leaves writing without one.
  const timeval idle{static_cast<time_t>(idleTimeoutSeconds_), 0};
  bufferevent_set_timeouts(sender_, &idle, nullptr);
  bufferevent_write(sender_, kReceiverGreeting.data(), kReceiverGreeting.size());
  bufferevent_enable(sender_, EV_READ | EV_WRITE);
  std::printf("vizora-receiver: sender %s connected\n", peer.c_str());
  std::fflush(stdout);
  if (onConnect_) onConnect_();
}

void SenderLink::OnRead(bufferevent*, void* self) { static_cast<SenderLink*>(self)->ReadPackets(); }

void SenderLink::ReadPackets() {
  evbuffer* input = bufferevent_get_input(sender_);
  // Reports only bytes not seen before. If 1000 bytes of an unfinished packet wait, counted_
  // becomes 1000; when 500 more arrive, 1500 - 1000 = 500 are reported. If a packet of 1200 is
  // then drained, 300 stay and counted_ becomes 300.
  onBytes_(evbuffer_get_length(input) - counted_);
  for (;;) {
    const size_t available = evbuffer_get_length(input);
    // First the header alone, then the whole packet it announces, each made contiguous
    // only once it is all there.
    size_t wanted = kPacketHeaderSize;
    PacketRead read;
    // Pass 0 learns the packet's size from the header, pass 1 reads the whole. With too few bytes
    // for a header ReadPacket is not called, so leaving the loop relies on a fresh PacketRead
    // saying kNeedMore.
    for (int pass = 0; pass < 2; ++pass) {
      if (available < wanted) break;
      const uint8_t* bytes = evbuffer_pullup(input, static_cast<ev_ssize_t>(wanted));
      read = ReadPacket({bytes, wanted}, frame_);
      if (read.status != PacketStatus::kNeedMore) break;
      wanted = read.size;
    }
    if (read.status == PacketStatus::kBad) {
      // Drop frees the bufferevent and input with it, so nothing below may run after this.
      Drop(read.error);
      return;
    }
    if (read.status == PacketStatus::kNeedMore) break;
    evbuffer_drain(input, read.size);
    // The handler must not destroy this link, since the loop goes on using it and the input
    // buffer.
    onFrame_(std::move(frame_));
    frame_ = ReceivedFrame{};
  }
  counted_ = evbuffer_get_length(input);  // what stays is counted already
}

// The reasons are bits that come combined with the direction, such as BEV_EVENT_READING, so they
// are tested with & and not compared.
void SenderLink::OnEvent(bufferevent*, short what, void* self) {
  auto* link = static_cast<SenderLink*>(self);
  if (what & BEV_EVENT_TIMEOUT) {
    link->Drop("nothing received for " + std::to_string(link->idleTimeoutSeconds_) + " s");
  } else if (what & BEV_EVENT_ERROR) {
    link->Drop(std::strerror(EVUTIL_SOCKET_ERROR()));
  } else if (what & BEV_EVENT_EOF) {
    // ReadPackets has already taken out the complete packets, so bytes still here are the start of
    // one that never finished.
    const size_t left = evbuffer_get_length(bufferevent_get_input(link->sender_));
    if (left != 0) {
      link->Drop("truncated packet: the connection ended " + std::to_string(left) + " bytes into it");
    } else {
      std::printf("vizora-receiver: sender %s left\n", link->senderName_.c_str());
      std::fflush(stdout);
      link->Close();
    }
  }
}

// The message comes first because Close clears senderName_.
void SenderLink::Drop(const std::string& reason) {
  std::fprintf(stderr, "vizora-receiver: %s: %s; connection dropped\n", senderName_.c_str(), reason.c_str());
  Close();
}

// Does no harm without a sender. counted_ has to go back to zero with the discarded input: a
// leftover 300 against 100 new bytes would wrap round in the unsigned subtraction in ReadPackets.
void SenderLink::Close() {
  if (sender_ != nullptr) bufferevent_free(sender_);
  sender_ = nullptr;
  senderName_.clear();
  counted_ = 0;
}

}  // namespace vizora::receiver

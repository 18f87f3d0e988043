#pragma once
// The viewers' side: an HTTP server (libevent's evhttp) with
//   /              a page that shows the live picture
//   /stream.mjpg   multipart/x-mixed-replace Motion-JPEG, one part per picture, with the
//                  sender's frame tick in an X-Frame-Tick header
//   /snapshot.jpg  the newest picture
// A viewer never queues pictures: while its connection still writes one, newer ones
// only replace the picture it gets next, so a slow viewer skips frames and holds at
// most one picture, and never slows the others. Runs on the thread of its event base.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "receiver/frame_hub.h"

struct event_base;
struct evhttp;
struct evhttp_connection;
struct evhttp_request;

namespace vizora::receiver {

inline constexpr const char* kPartBoundary = "vizoraframe";

class ViewerServer {
 public:
  ViewerServer(event_base* base, const FrameHub& hub);
  ViewerServer(const ViewerServer&) = delete;
  ViewerServer& operator=(const ViewerServer&) = delete;
  ~ViewerServer();

  // False with the cause printed when the address or port cannot be used.
  bool Listen(const std::string& address, uint16_t port);
  uint16_t port() const { return port_; }

  // A new picture is in the hub: every idle stream viewer gets it now.
  void NewFrame();

 private:
  struct Viewer {
    ViewerServer* server;
    evhttp_request* request;
    uint64_t sentSequence = 0;
    bool writing = false;  // a part is still in the connection's output
  };

  static void OnRequest(evhttp_request* request, void* self);
  static void OnPartWritten(evhttp_connection*, void* viewer);
  static void OnViewerClosed(evhttp_connection*, void* viewer);

  void Handle(evhttp_request* request);
  void StartStream(evhttp_request* request);
  void SendSnapshot(evhttp_request* request);
  void SendNewest(Viewer& viewer);

  event_base* base_;
  const FrameHub& hub_;
  evhttp* http_ = nullptr;
  uint16_t port_ = 0;
  std::list<std::unique_ptr<Viewer>> viewers_;
};

}  // namespace vizora::receiver

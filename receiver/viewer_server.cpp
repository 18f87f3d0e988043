#include "receiver/viewer_server.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace vizora::receiver {

namespace {

constexpr time_t kViewerWriteTimeoutSeconds = 60;

constexpr char kIndexPage[] =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Vizora webcam</title>\n"
    "<style>html,body{margin:0;height:100%;background:#000}"
    "img{display:block;width:100%;height:100%;object-fit:contain}</style>\n"
    "</head><body><img src=\"/stream.mjpg\" alt=\"Vizora webcam\"></body></html>\n";

// Pictures and the page are live: no cache may keep an old one.
void AddNoCacheHeaders(evkeyvalq* headers) {
  evhttp_add_header(headers, "Cache-Control", "no-cache, no-store, must-revalidate");
  evhttp_add_header(headers, "Pragma", "no-cache");
}

// Adds the picture's bytes to `buffer` without copying them; the frame stays alive
// until the connection has written them.
void AddFrameReference(evbuffer* buffer, const std::shared_ptr<const StreamFrame>& frame) {
  auto* owner = new std::shared_ptr<const StreamFrame>(frame);
  evbuffer_add_reference(
      buffer, frame->jpeg.data(), frame->jpeg.size(),
      [](const void*, size_t, void* held) { delete static_cast<std::shared_ptr<const StreamFrame>*>(held); }, owner);
}

}  // namespace

ViewerServer::ViewerServer(event_base* base, const FrameHub& hub) : base_(base), hub_(hub) {}

ViewerServer::~ViewerServer() {
  // Freeing the server closes every connection, which calls OnViewerClosed for each.
  if (http_ != nullptr) evhttp_free(http_);
}

bool ViewerServer::Listen(const std::string& address, uint16_t port) {
  http_ = evhttp_new(base_);
  if (http_ == nullptr) {
    std::fprintf(stderr, "vizora-receiver: cannot start the HTTP server\n");
    return false;
  }
  evhttp_set_allowed_methods(http_, EVHTTP_REQ_GET | EVHTTP_REQ_HEAD);
  evhttp_set_max_headers_size(http_, 16 << 10);
  evhttp_set_max_body_size(http_, 0);
  evhttp_set_gencb(http_, &ViewerServer::OnRequest, this);
  evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http_, address.c_str(), port);
  if (bound == nullptr) {
    std::fprintf(stderr, "vizora-receiver: cannot serve HTTP on %s port %u: %s\n", address.c_str(), port,
                 std::strerror(errno));
    return false;
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ::getsockname(evhttp_bound_socket_get_fd(bound), reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  return true;
}

void ViewerServer::OnRequest(evhttp_request* request, void* self) { static_cast<ViewerServer*>(self)->Handle(request); }

void ViewerServer::Handle(evhttp_request* request) {
  const char* uri = evhttp_request_get_uri(request);
  std::string_view path = uri != nullptr ? uri : "";
  path = path.substr(0, path.find('?'));
  if (path == "/stream.mjpg") return StartStream(request);
  if (path == "/snapshot.jpg") return SendSnapshot(request);
  evbuffer* body = evbuffer_new();
  if (path == "/" || path == "/index.html") {
    evbuffer_add(body, kIndexPage, sizeof kIndexPage - 1);
    evkeyvalq* headers = evhttp_request_get_output_headers(request);
    evhttp_add_header(headers, "Content-Type", "text/html; charset=utf-8");
    AddNoCacheHeaders(headers);
    evhttp_send_reply(request, HTTP_OK, "OK", body);
  } else {
    evhttp_send_error(request, HTTP_NOTFOUND, "Not Found");
  }
  evbuffer_free(body);
}

void ViewerServer::SendSnapshot(evhttp_request* request) {
  const std::shared_ptr<const StreamFrame> frame = hub_.Newest();
  if (!frame) {
    evhttp_send_error(request, HTTP_SERVUNAVAIL, "No picture yet");
    return;
  }
  evkeyvalq* headers = evhttp_request_get_output_headers(request);
  evhttp_add_header(headers, "Content-Type", "image/jpeg");
  AddNoCacheHeaders(headers);
  evbuffer* body = evbuffer_new();
  AddFrameReference(body, frame);
  evhttp_send_reply(request, HTTP_OK, "OK", body);
  evbuffer_free(body);
}

void ViewerServer::StartStream(evhttp_request* request) {
  evkeyvalq* headers = evhttp_request_get_output_headers(request);
  const std::string type = std::string("multipart/x-mixed-replace; boundary=") + kPartBoundary;
  evhttp_add_header(headers, "Content-Type", type.c_str());
  AddNoCacheHeaders(headers);
  evhttp_send_reply_start(request, HTTP_OK, "OK");
  if (evhttp_request_get_command(request) == EVHTTP_REQ_HEAD) {
    evhttp_send_reply_end(request);
    return;
  }
  evhttp_connection* connection = evhttp_request_get_connection(request);
  bufferevent* socket = evhttp_connection_get_bufferevent(connection);
  // Each part goes out whole and at once; nothing waits for the viewer's acknowledgements.
  const int one = 1;
  ::setsockopt(bufferevent_getfd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A viewer has nothing more to say, and the sender may pause for a while (it
  // reconnects after a stall): only a viewer that stops taking pictures is timed out.
  const timeval writeLimit{kViewerWriteTimeoutSeconds, 0};
  bufferevent_set_timeouts(socket, nullptr, &writeLimit);
  viewers_.push_back(std::make_unique<Viewer>(Viewer{this, request}));
  Viewer& viewer = *viewers_.back();
  evhttp_connection_set_closecb(connection, &ViewerServer::OnViewerClosed, &viewer);
  SendNewest(viewer);
}

void ViewerServer::NewFrame() {
  for (auto& viewer : viewers_) {
    if (!viewer->writing) SendNewest(*viewer);
  }
}

void ViewerServer::SendNewest(Viewer& viewer) {
  const std::shared_ptr<const StreamFrame> frame = hub_.Newest();
  if (!frame || frame->sequence == viewer.sentSequence) return;
  evbuffer* part = evbuffer_new();
  // The device's own clock of the frame, for whoever wants to measure the delay.
  evbuffer_add_printf(part, "--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\nX-Frame-Tick: %u\r\n\r\n",
                      kPartBoundary, frame->jpeg.size(), static_cast<unsigned>(frame->frameTick));
  AddFrameReference(part, frame);
  evbuffer_add(part, "\r\n", 2);
  viewer.sentSequence = frame->sequence;
  viewer.writing = true;
  evhttp_send_reply_chunk_with_cb(viewer.request, part, &ViewerServer::OnPartWritten, &viewer);
  evbuffer_free(part);
}

void ViewerServer::OnPartWritten(evhttp_connection*, void* data) {
  auto& viewer = *static_cast<Viewer*>(data);
  viewer.writing = false;
  viewer.server->SendNewest(viewer);
}

void ViewerServer::OnViewerClosed(evhttp_connection*, void* data) {
  auto* viewer = static_cast<Viewer*>(data);
  // A viewer that went away leaves its unfinished reply to us: the connection has let
  // go of it and will not free it. When the server itself shuts down, the request is
  // still the connection's, which frees it.
  if (evhttp_request_get_connection(viewer->request) == nullptr) evhttp_send_reply_end(viewer->request);
  viewer->server->viewers_.remove_if([viewer](const auto& entry) { return entry.get() == viewer; });
}

}  // namespace vizora::receiver

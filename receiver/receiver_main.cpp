// vizora-receiver: the other end of Vizora's webcam stream. Takes the device's
// connection on port 2047, shows the pictures in a window and serves them to any
// number of HTTP viewers as Motion-JPEG.

#include <event2/event.h>
#include <event2/thread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "receiver/frame_hub.h"
#include "receiver/movie_recorder.h"
#include "receiver/picture_window.h"
#include "receiver/receiver_options.h"
#include "receiver/sender_link.h"
#include "receiver/viewer_server.h"

using namespace vizora::receiver;

namespace {

void StopOnSignal(evutil_socket_t, short, void* base) { event_base_loopbreak(static_cast<event_base*>(base)); }

// The network side, run headless on the main thread or beside the window.
int RunServer(event_base* base) { return event_base_dispatch(base) < 0 ? 1 : 0; }

uint32_t MillisecondClock() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

int main(int argc, char** argv) {
  const ReceiverOptions options = ParseReceiverOptions(argc, argv);
  if (options.help) {
    std::fputs(kReceiverUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::puts("vizora-receiver " VIZORA_VERSION);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "vizora-receiver: %s\n%s", options.error.c_str(), kReceiverUsage);
    return 2;
  }
  // A viewer that goes away mid-picture is a failed write, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  // The window thread breaks the network thread's loop when it closes.
  evthread_use_pthreads();
  event_base* base = event_base_new();
  if (base == nullptr) {
    std::fprintf(stderr, "vizora-receiver: cannot start the event loop\n");
    return 1;
  }

  int status = 1;
  {
    FrameHub hub;
    ViewerServer viewers(base, hub);
    // Finished when this scope ends: after the loop, whichever way the receiver stops.
    std::unique_ptr<MovieRecorder> recorder;
    if (!options.recordPath.empty()) {
      recorder = std::make_unique<MovieRecorder>(options.recordPath, options.recordFramesPerSecond);
    }
    const bool window = options.window;
    SenderLink sender(
        base, options.idleTimeoutSeconds,
        [&](ReceivedFrame&& frame) {
          const auto published =
              hub.Publish(StreamFrame{0, frame.frameTick, frame.width, frame.height, std::move(frame.jpeg)});
          viewers.NewFrame();
          if (window) NotifyPictureWindow();
          if (recorder != nullptr) recorder->Add(published, MillisecondClock());
        },
        [&](uint64_t bytes) { hub.CountReceived(bytes); });
    if (recorder != nullptr) sender.SetConnectHandler([&] { recorder->NewSender(); });
    if (sender.Listen(options.bind, options.port) && viewers.Listen(options.httpBind, options.httpPort)) {
      std::printf("vizora-receiver: waiting for the sender on port %u\n", sender.port());
      std::printf("vizora-receiver: viewers at http://%s:%u/\n", options.httpBind.c_str(), viewers.port());
      std::fflush(stdout);
      if (!window) {
        event* interrupt = evsignal_new(base, SIGINT, StopOnSignal, base);
        event* terminate = evsignal_new(base, SIGTERM, StopOnSignal, base);
        event_add(interrupt, nullptr);
        event_add(terminate, nullptr);
        status = RunServer(base);
        event_free(interrupt);
        event_free(terminate);
      } else {
        std::thread network([&] { RunServer(base); });
        status = RunPictureWindow(hub, sender.port()) ? 0 : 1;
        event_base_loopbreak(base);
        network.join();
        ClosePictureWindow();
      }
    }
  }
  event_base_free(base);
  return status;
}

// The whole webcam path of the real program on loopback: vizora records a 640x480
// area of the X display at 25 frames per second in the Webcam mode (the screen-
// recording mode, on a device profile whose video goes up to 640x480) and streams it
// to vizora-receiver, whose HTTP viewers take the pictures from /stream.mjpg. The area
// shows a camera-like picture that moves every 10 ms, so every frame is encoded.
// Measured: the time from a frame's tick in vizora (when the frame reached its frame
// pipeline) to the picture's arrival at the viewers, by the X-Frame-Tick of each part
// and the same millisecond clock (median and 95th percentile over every picture at
// every viewer); the receiver's and vizora's share of one core; with 1 and with 10
// viewers. The peer in the same run is BM_HandOverToHttpViewers: the same receiver
// fed by the sender class alone, without the program around it.
// Needs an X display of at least 1280x1024 (xvfb-run -s '-screen 0 1280x1024x24').

#include <benchmark/benchmark.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "colour_bars.h"
#include "loopback.h"
#include "mjpeg_viewer.h"
#include "receiver_process.h"

extern char** environ;

namespace {

using namespace vizora::bench;
using namespace vizora::testing;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSeconds = 10;

// The clock of the program's frame ticks: CLOCK_MONOTONIC in ms, cut to 32 bits.
uint32_t TickNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[512];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, count);
  ::pclose(pipe);
  return output;
}

// A window over the recorded area that shows colour bars with sensor-like noise,
// shifted by a few pixels every 10 ms and kept above everything else.
class MovingPicture {
 public:
  MovingPicture() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    // Twice as wide as the window, so that any shift of it can be copied at once.
    pixmap_ = XCreatePixmap(display_, window_, 2 * kWidth, kHeight, static_cast<unsigned>(DefaultDepth(display_, screen)));
    gc_ = XCreateGC(display_, pixmap_, 0, nullptr);
    XImage* image = XGetImage(display_, pixmap_, 0, 0, 2 * kWidth, kHeight, AllPlanes, ZPixmap);
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < 2 * kWidth; ++x) {
        const Rgb& bar = kBarColours[static_cast<size_t>(x % kWidth * 8 / kWidth)];
        const auto noisy = [&](int value) {
          state = state * 1664525u + 1013904223u;
          return std::clamp(value + static_cast<int>(state >> 26) - 32, 0, 255);
        };
        XPutPixel(image, x, y, static_cast<unsigned long>(noisy(bar.r) << 16 | noisy(bar.g) << 8 | noisy(bar.b)));
      }
    }
    XPutImage(display_, pixmap_, gc_, image, 0, 0, 0, 0, 2 * kWidth, kHeight);
    XDestroyImage(image);
    XMapRaised(display_, window_);
    XSync(display_, False);
    thread_ = std::thread([this] {
      for (int shift = 0; !stop_; shift = (shift + 4) % kWidth) {
        XCopyArea(display_, pixmap_, window_, gc_, shift, 0, kWidth, kHeight, 0, 0);
        XRaiseWindow(display_, window_);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~MovingPicture() {
    if (display_ == nullptr) return;
    stop_ = true;
    thread_.join();
    XFreeGC(display_, gc_);
    XFreePixmap(display_, pixmap_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool shown() const { return display_ != nullptr; }

 private:
  ::Display* display_ = nullptr;
  ::Window window_ = 0;
  Pixmap pixmap_ = 0;
  GC gc_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// vizora in the screen-recording mode, in a home of its own, streaming to `address`.
class ProgramStreaming {
 public:
  explicit ProgramStreaming(const std::string& address) {
    char pattern[] = "/tmp/vizora-bench-home-XXXXXX";
    home_ = ::mkdtemp(pattern);
    const std::string folder = home_ + "/.config/vizora";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Config.txt") << "WebcamIP:" << address << "\nCaptureWindow:0,0," << kWidth << ","
                                          << kHeight << "\n";
    // Webcam mode, the configured host, 25 frames per second, pixel order "Normal".
    std::vector<int> settings(52, -1);
    settings[15] = 3;
    settings[35] = 1;
    settings[25] = 9;
    settings[32] = 0;
    std::ofstream file(folder + "/Trovix.settings");
    for (int value : settings) file << value << ',';
    file.close();

    const char* display = std::getenv("DISPLAY");
    std::vector<std::string> environment = {"HOME=" + home_, "XDG_RUNTIME_DIR=" + home_, "PATH=/usr/bin:/bin",
                                            std::string("DISPLAY=") + (display != nullptr ? display : ""),
                                            // A device whose video goes up to 640x480.
                                            "VIZORA_OEM_INFO=PM200"};
    if (const char* authority = std::getenv("XAUTHORITY")) environment.push_back(std::string("XAUTHORITY=") + authority);
    std::vector<std::string> arguments = {VIZORA_PROGRAM, "1"};
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramStreaming() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(home_);
  }
  pid_t pid() const { return pid_; }

  // Presses Action once the window is there; false when it never came.
  bool Start() {
    const std::string window =
        Shell("timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(pid_) + " --name Vizora | tail -1");
    if (window.empty()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Shell("xdotool windowfocus --sync " + window.substr(0, window.find('\n')) + " key Return");
    return true;
  }

 private:
  std::string home_;
  pid_t pid_ = -1;
};

}  // namespace

void vizora::bench::ProgramFrameTickToHttpViewers(benchmark::State& state) {
  const int viewerCount = static_cast<int>(state.range(0));
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display (xvfb-run -s '-screen 0 1280x1024x24')");
    return;
  }
  for (auto _ : state) {
    const std::string address = "127.78." + std::to_string((::getpid() >> 8) & 0xFF) + "." +
                                std::to_string(1 + (::getpid() & 0xFF) % 254);
    ReceiverProcess receiver({"--port", "2047", "--bind", address});
    MovingPicture picture;
    if (!receiver.started() || !picture.shown()) {
      state.SkipWithError("vizora-receiver or the moving picture did not start");
      return;
    }
    ProgramStreaming vizora(address);
    if (vizora.pid() <= 0 || !vizora.Start()) {
      state.SkipWithError("vizora did not start");
      return;
    }
    std::vector<std::unique_ptr<MjpegViewer>> viewers;
    for (int i = 0; i < viewerCount; ++i) {
      viewers.push_back(std::make_unique<MjpegViewer>());
      if (!viewers.back()->Open(receiver.httpPort())) {
        state.SkipWithError("a viewer could not open the stream");
        return;
      }
    }
    // The first pictures: the connection is made and the stream runs.
    if (viewers.front()->NextPicture(20000).empty()) {
      state.SkipWithError("no picture arrived");
      return;
    }
    std::mutex latencyMutex;
    std::vector<double> latencies;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (auto& viewer : viewers) {
      readers.emplace_back([&, v = viewer.get()] {
        std::vector<double> mine;
        while (!stop) {
          if (v->NextPicture(200).empty()) continue;
          mine.push_back(static_cast<double>(static_cast<int32_t>(TickNow() - v->frameTick())));
        }
        std::lock_guard lock(latencyMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const double receiverStart = CpuSeconds(receiver.pid());
    const double programStart = CpuSeconds(vizora.pid());
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double receiverCpu = CpuSeconds(receiver.pid()) - receiverStart;
    const double programCpu = CpuSeconds(vizora.pid()) - programStart;
    stop = true;
    for (auto& reader : readers) reader.join();

    state.SetIterationTime(wall);
    const double median = Percentile(latencies, 0.5);
    state.counters["pictures_per_viewer_per_s"] = static_cast<double>(latencies.size()) / viewerCount / wall;
    state.counters["latency_median_ms"] = median;
    state.counters["latency_p95_ms"] = Percentile(latencies, 0.95);
    state.counters["receiver_cpu_percent"] = 100.0 * receiverCpu / wall;
    state.counters["vizora_cpu_percent"] = 100.0 * programCpu / wall;
    if (const double peer = SenderClassMedianMs(viewerCount); peer > 0) {
      state.counters["median_vs_sender_class"] = median / peer;
    }
  }
}

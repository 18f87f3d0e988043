#include "program_runner.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vizora::testing {

TemporaryFolder::TemporaryFolder() {
  char pattern[] = "/tmp/vizora-test-XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
}

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& arguments, const std::string& home,
                       const std::vector<std::string>& environment) {
  std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "PATH=/usr/bin:/bin",
                                  "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0",
                                  // the shutter click goes nowhere: test machines have no sound card
                                  "SDL_AUDIODRIVER=dummy",
                                  // No session bus: without this address the window library's D-Bus
                                  // start-up forks a helper to launch one, and a fork of a program
                                  // with threads under ThreadSanitizer can hang before it runs.
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-session-bus"};
  for (const char* variable : {"DISPLAY", "XAUTHORITY"}) {
    if (const char* value = std::getenv(variable)) env.push_back(std::string(variable) + "=" + value);
  }
  // The test's entries come in place of the defaults of the same name.
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& present) { return present.compare(0, name.size(), name) == 0; });
    env.push_back(entry);
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  for (std::string& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<char*> envPointers;
  for (std::string& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argvPointers.data(), envPointers.data()) == 0) pid_ = pid;
}

ProgramRun::~ProgramRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> ProgramRun::WaitForExit(int timeoutMs) {
  for (int waited = 0; pid_ > 0 && waited <= timeoutMs; waited += 20) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (pid_ > 0) PrintThreadStacks("did not end");
  return std::nullopt;
}

// A program that does not do what it should in time is often stuck: where each of its
// threads waits is what the failure report needs (gdb is installed with the tests).
void ProgramRun::PrintThreadStacks(const std::string& why) const {
  if (pid_ <= 0) return;
  const std::string command = "gdb -p " + std::to_string(pid_) +
                              " -batch -nx -q -ex 'thread apply all bt 80' </dev/null >&2 2>/dev/null";
  std::fprintf(stderr, "--- the program (pid %d) %s; its threads:\n", pid_, why.c_str());
  std::fflush(stderr);
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "--- (gdb could not attach)\n");
}

namespace {

// The process that owns a window, as its toolkit records it (0 when unknown).
long WindowPid(::Display* x, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

}  // namespace

Window FindWindow(::Display* x, const std::string& title, int pid) {
  Window root = DefaultRootWindow(x);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(x, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr) {
      if (title == name && WindowPid(x, children[i]) == pid) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void CloseWindow(::Display* x, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
}

std::vector<uint32_t> Screenshot(::Display* x, Window window, int& width, int& height) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable) return {};
  width = attributes.width;
  height = attributes.height;
  XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (image == nullptr) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x0 = 0; x0 < width; ++x0) {
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x0)] =
          static_cast<uint32_t>(XGetPixel(image, x0, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

void WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (uint32_t pixel : pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                  static_cast<unsigned char>(pixel)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

namespace {

// Xlib's own handler ends the test process on the first error (a window that went
// away between two requests); the test fails instead and goes on to its clean-up.
int ReportXError(::Display* x, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(x, error->error_code, text, sizeof text);
  ADD_FAILURE() << "X error: " << text << " (request " << static_cast<int>(error->request_code) << ", resource 0x"
                << std::hex << error->resourceid << ")";
  return 0;
}

}  // namespace

void OnXDisplay::SetUp() {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (./test.sh provides one)";
  x_ = XOpenDisplay(nullptr);
  ASSERT_NE(x_, nullptr);
  XSetErrorHandler(ReportXError);
}

void OnXDisplay::TearDown() {
  if (x_ != nullptr) XCloseDisplay(x_);
  x_ = nullptr;
}

}  // namespace vizora::testing

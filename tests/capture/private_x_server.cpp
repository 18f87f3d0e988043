/*
 * Starts an Xvfb process, connects to it and shows plain coloured windows on it. Start passes the
 * child the write end of a pipe, reads the display number from the other end and opens the
 * connection with it; the object then owns both process and connection until its destructor ends
 * them. ShowWindow returns only after the server has reported the window exposed.
 */
#include "private_x_server.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <string>
#include <vector>

extern char** environ;

namespace vizora::testing {

namespace {

// Keeps the top bits of the value and moves them to the mask's place: 255 with mask 0xF800 gives
// 31 << 11, which is 0xF800. The mask must be one unbroken run of at most eight bits.
uint32_t Channel(uint8_t value, unsigned long mask) {
  const int shift = std::countr_zero(static_cast<uint32_t>(mask));
  const int bits = std::popcount(static_cast<uint32_t>(mask));
  return (uint32_t{value} >> (8 - bits)) << shift;
}

}  // namespace

std::unique_ptr<PrivateXServer> PrivateXServer::Start(int width, int height, int depth) {
  int ready[2];
  if (pipe(ready) != 0) return nullptr;
  // Xvfb writes its display number to the descriptor once it accepts connections.
  const std::string fd = std::to_string(ready[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end closed, a child that exits early ends the read loop at
  // once instead of leaving it to time out.
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    return nullptr;
  }

  std::string number;
  // The ten seconds apply to each byte awaited, not to the whole number.
  pollfd waiting{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&waiting, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  const std::string name = ":" + number;
  Display* display = number.empty() ? nullptr : XOpenDisplay(name.c_str());
  if (display == nullptr) {
    kill(pid, SIGTERM);
    // Waiting after the signal reaps the child, so no zombie process is left.
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  return std::unique_ptr<PrivateXServer>(new PrivateXServer(pid, name, display));
}

PrivateXServer::~PrivateXServer() {
  // The connection closes first: Xlib ends the whole program by default when it finds its server
  // gone.
  XCloseDisplay(display_);
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void PrivateXServer::ShowWindow(int x, int y, int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
  const int screen = DefaultScreen(display_);
  const Visual* visual = DefaultVisual(display_, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel =
      Channel(red, visual->red_mask) | Channel(green, visual->green_mask) | Channel(blue, visual->blue_mask);
  attributes.override_redirect = True;
  const Window window = XCreateWindow(display_, RootWindow(display_, screen), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWBackPixel | CWOverrideRedirect, &attributes);
  // Exposure events must be selected before mapping; otherwise the event could be missed and the
  // wait below would never end.
  XSelectInput(display_, window, ExposureMask);
  XMapRaised(display_, window);
  XEvent event;
  XWindowEvent(display_, window, ExposureMask, &event);  // the background is drawn by now
  XSync(display_, False);
}

}  // namespace vizora::testing

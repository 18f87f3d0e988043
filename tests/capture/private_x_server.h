#pragma once
// An X server of the test's own (Xvfb), so that what the desktop shows is only what
// the test put there: no window of a test running beside it can cover it, and the
// screen can have the size and depth of a handheld.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vizora::testing {

class PrivateXServer {
 public:
  // Null when Xvfb is not installed or does not come up.
  static std::unique_ptr<PrivateXServer> Start(int width, int height, int depth);
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  const std::string& name() const { return name_; }

  // Shows a window filled with one colour (8-bit red, green and blue) and waits until
  // the server has drawn it.
  void ShowWindow(int x, int y, int width, int height, uint8_t red, uint8_t green, uint8_t blue);

 private:
  PrivateXServer(pid_t pid, std::string name, Display* display)
      : pid_(pid), name_(std::move(name)), display_(display) {}

  pid_t pid_;
  std::string name_;
  Display* display_;  // the test's own connection, which owns the windows
};

}  // namespace vizora::testing

#pragma once
// SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in the terminal) end the program the
// way closing its window does, so that the exit saves an open movie and the
// settings. The signal handler only writes a byte to a pipe; a thread of this object
// reads it and calls `quit`, which posts the quit to the window loop.
//
// The first signal asks; its handler is then back to the default, so a second one
// ends a program that does not manage to finish.

#include <functional>
#include <thread>

namespace vizora::platform {

class QuitSignals {
 public:
  // Takes over both signals until destroyed; `quit` runs on this object's thread.
  explicit QuitSignals(std::function<void()> quit);
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  // Gives the signals back to what handled them before and ends the thread.
  ~QuitSignals();

  bool active() const { return thread_.joinable(); }

 private:
  void Watch();

  std::function<void()> quit_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::thread thread_;
};

}  // namespace vizora::platform

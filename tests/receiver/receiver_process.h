#pragma once
// vizora-receiver run by a test: headless, on free ports, its messages collected.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vizora::testing {

class ReceiverProcess {
 public:
  // Starts `program --no-window --port 0 --http 0` (with `window`, without
  // --no-window) and the extra arguments, and waits until it has said where it listens.
  explicit ReceiverProcess(const std::vector<std::string>& extraArguments = {}, bool window = false);
  ReceiverProcess(const ReceiverProcess&) = delete;
  ReceiverProcess& operator=(const ReceiverProcess&) = delete;
  ~ReceiverProcess();

  bool started() const { return senderPort_ != 0 && httpPort_ != 0; }
  uint16_t senderPort() const { return senderPort_; }
  uint16_t httpPort() const { return httpPort_; }
  pid_t pid() const { return pid_; }

  bool Alive();
  // What it printed on stderr so far.
  std::string Errors() const;
  // Resident memory in KiB, from /proc.
  long ResidentKiB() const;
  // SIGTERM and wait; the exit status (-1 when it died of a signal).
  int Stop();

 private:
  pid_t pid_ = -1;
  int stdoutPipe_ = -1;
  std::string errorFile_;
  uint16_t senderPort_ = 0;
  uint16_t httpPort_ = 0;
  int exitStatus_ = -2;
};

}  // namespace vizora::testing

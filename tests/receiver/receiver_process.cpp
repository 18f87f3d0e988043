/*
 * Runs the receiver program as a child process and lets a test watch it from outside. The
 * constructor spawns it with stdout on a pipe and stderr in a temporary file, then reads the pipe
 * until both listening ports are known. Alive and Stop share exitStatus_, where -2 means the child
 * has not been reaped; whichever reaps it first stores the result, so its pid is not waited for or
 * signalled again.
 */
#include "receiver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vizora::testing {

namespace {

// Gives 0 when the key has not been printed yet, which the constructor takes as "keep reading".
// The number ends at the first character that is not a digit.
uint16_t PortAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<uint16_t>(std::strtoul(text.c_str() + at + key.size(), nullptr, 10));
}

}  // namespace

ReceiverProcess::ReceiverProcess(const std::vector<std::string>& extraArguments, bool window) {
  char pattern[] = "/tmp/vizora-receiver-stderr-XXXXXX";
  const int errorFd = ::mkstemp(pattern);
  errorFile_ = pattern;
  int pipeFds[2];
  if (errorFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) return;

  std::vector<std::string> arguments = {VIZORA_RECEIVER, "--port", "0", "--http", "0"};
  if (!window) arguments.push_back("--no-window");
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, so that vector must be complete before this
  // loop and outlive the spawn.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ::close(errorFd);
  stdoutPipe_ = pipeFds[0];
  if (spawned != 0) {
    pid_ = -1;
    return;
  }
  std::string said;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((senderPort_ == 0 || httpPort_ == 0) && std::chrono::steady_clock::now() < end) {
    pollfd waiting{stdoutPipe_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    char chunk[512];
    const ssize_t count = ::read(stdoutPipe_, chunk, sizeof chunk);
    // End of file here means the child closed its stdout, for instance by exiting early; a port
    // not yet read stays 0 and started() reports false.
    if (count <= 0) break;
    said.append(chunk, static_cast<size_t>(count));
    // A message may arrive in pieces over several reads, so the whole text so far is searched
    // again each time.
    senderPort_ = PortAfter(said, "sender on port ");
    httpPort_ = PortAfter(said, "viewers at http://127.0.0.1:");
  }
  // The rest of what it says on stdout is not needed; keep the pipe from filling.
  ::fcntl(stdoutPipe_, F_SETFL, O_NONBLOCK);
}

ReceiverProcess::~ReceiverProcess() {
  Stop();
  if (stdoutPipe_ >= 0) ::close(stdoutPipe_);
  ::unlink(errorFile_.c_str());
}

bool ReceiverProcess::Alive() {
  if (pid_ <= 0 || exitStatus_ != -2) return false;
  char drain[4096];
  // The pipe is non-blocking by now, so this loop ends as soon as it is empty.
  while (::read(stdoutPipe_, drain, sizeof drain) > 0) {
  }
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

std::string ReceiverProcess::Errors() const {
  std::ifstream file(errorFile_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

long ReceiverProcess::ResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of the key: "VmRSS:   10240 kB" gives 10240.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int ReceiverProcess::Stop() {
  // A second call, such as the destructor's after a test's own, returns the stored status without
  // signalling.
  if (pid_ <= 0 || exitStatus_ != -2) return exitStatus_;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitStatus_;
}

}  // namespace vizora::testing

#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace vizora::platform {

bool OpenWithShell(const std::string& path, OpenerFinished finished) {
  // A name starting with "-" would be read as an option.
  std::string file = (!path.empty() && path[0] == '-') ? "./" + path : path;
  std::string opener = "xdg-open";
  char* argv[] = {opener.data(), file.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    std::fprintf(stderr, "vizora: cannot open %s with xdg-open: %s\n", path.c_str(), std::strerror(error));
    return false;
  }
  // The user-interface thread does not wait for the opener; this thread does, so it
  // neither stays behind as a zombie nor fails unseen. It holds all it uses.
  std::thread([pid, path, finished = std::move(finished)] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!succeeded) {
      if (WIFEXITED(status)) {
        std::fprintf(stderr, "vizora: xdg-open could not open %s (exit status %d)\n", path.c_str(), WEXITSTATUS(status));
      } else {
        std::fprintf(stderr, "vizora: xdg-open ended without opening %s\n", path.c_str());
      }
    }
    if (finished) finished(succeeded);
  }).detach();
  return true;
}

}  // namespace vizora::platform

#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace vizora::platform {

bool OpenWithShell(const std::string& path) {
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
  // The opener's result is not waited for, but it must not stay behind as a zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace vizora::platform

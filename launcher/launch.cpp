/*
 * Spawns the program with the caller's environment and takes the error from posix_spawn's return
 * value, not from errno.
 */
#include "launcher/launch.h"

#include <spawn.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace vizora {

bool LaunchScreenRecording(const std::string& program) {
  std::string file = program;
  std::string mode = "1";
  // argv needs writable strings and a closing null, hence the local copies.
  char* argv[] = {file.data(), mode.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    std::fprintf(stderr, "trovix: cannot start %s: %s\n", program.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace vizora

// Vizora: the camera and screen-recording program.

#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "app/command_line.h"
#include "app/unfinished_movies.h"

// Parses the arguments once and takes the first branch that applies: help, version, a parse error,
// repair, then the application itself. Help therefore still prints when the arguments also hold an
// error, which alone gives status 2.
int main(int argc, char** argv) {
  const vizora::CommandLine commandLine = vizora::ParseCommandLine(argc, argv, std::getenv("VIZORA_SCREEN"));
  if (commandLine.help) {
    std::fputs(vizora::kUsage, stdout);
    return 0;
  }
  if (commandLine.version) {
    std::puts("vizora " VIZORA_VERSION);
    return 0;
  }
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "vizora: %s\n%s", commandLine.error.c_str(), vizora::kUsage);
    return 2;
  }
  if (!commandLine.repair.empty()) return vizora::RepairFromCommandLine(commandLine.repair, stdout);
  return vizora::RunApplication(commandLine);
}

// trovix: the way into Vizora's screen-recording mode. Starts vizora from its own
// folder with "1"; it has no window of its own and, once started, ends with exit code
// 0 whether or not Vizora could be started (the cause goes to stderr).

#include <cstdio>
#include <string_view>

#include "launcher/launch.h"
#include "platform/program_path.h"

namespace {

const char kTrovixUsage[] =
    "usage: trovix\n"
    "       trovix --help | --version\n"
    "Starts Vizora in its screen-recording mode (vizora 1, from the folder trovix is in)\n"
    "and ends at once; a Vizora that already runs comes to the front instead.\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      std::fprintf(stderr, "trovix: unknown argument %s\n%s", argv[i], kTrovixUsage);
      return 2;
    }
  }
  if (help) {
    std::fputs(kTrovixUsage, stdout);
    return 0;
  }
  if (version) {
    std::puts("trovix " VIZORA_VERSION);
    return 0;
  }
  vizora::LaunchScreenRecording(vizora::platform::ProgramFilePath("vizora"));
  return 0;
}

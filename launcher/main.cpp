// trovix: the way into Vizora's screen-recording mode. Starts vizora from its own
// folder with "1"; it has no window of its own and always ends with exit code 0.

#include "launcher/launch.h"
#include "platform/program_path.h"

int main() {
  vizora::LaunchScreenRecording(vizora::platform::ProgramFilePath("vizora"));
  return 0;
}

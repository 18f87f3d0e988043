#pragma once
// vizora [--screen WxH] [--fullscreen] [1]
// vizora --repair FILE...
// vizora --help | --version
//
// What is left after the options is the program's command line proper: when it
// begins with "1" Vizora records the screen instead of the camera (the launcher
// passes it). The device screen size comes from --screen, else from VIZORA_SCREEN,
// else 480x640.
//
// --repair finishes movies that a crash left without their index and says what it
// kept, without opening a window.

#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"

namespace vizora {

struct CommandLine {
  bool screenRecording = false;
  platform::ScreenSize screen{480, 640};
  bool fullscreen = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> repair;  // movies to repair instead of running
  std::string error;  // set when the arguments could not be understood
};

CommandLine ParseCommandLine(int argc, const char* const* argv, const char* screenVariable);

extern const char kUsage[];

}  // namespace vizora

/*
 * Turns the arguments into one CommandLine in a single left-to-right pass, then checks what
 * depends on the whole line. The first problem found fills the error and returns at once, so
 * fields set before it keep their values. Help and version are only recorded, for the caller to
 * act on.
 */
#include "app/command_line.h"

#include <string_view>

namespace vizora {

const char kUsage[] =
    "usage: vizora [--screen WxH] [--fullscreen] [1]\n"
    "       vizora --repair FILE...\n"
    "       vizora --help | --version\n"
    "  1              record the screen instead of the camera\n"
    "  --screen WxH   size of the device screen drawn in the window (default 480x640)\n"
    "  --fullscreen   use the whole screen\n"
    "  --repair       finish movies left unfinished by a crash and say what was kept\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

CommandLine ParseCommandLine(int argc, const char* const* argv, const char* screenVariable) {
  CommandLine result;
  std::optional<std::string> screenText;
  // A default that a later --screen replaces; empty counts as unset. Its text is checked after the
  // loop, so a bad value does no harm once replaced.
  if (screenVariable != nullptr && *screenVariable != '\0') screenText = screenVariable;
  std::string rest;
  bool repairing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (repairing) {
      result.repair.emplace_back(argument);  // a movie may be named like an option
    } else if (argument == "--repair") {
      repairing = true;
    } else if (argument == "--fullscreen") {
      result.fullscreen = true;
    } else if (argument == "--help" || argument == "-h") {
      result.help = true;
    } else if (argument == "--version") {
      result.version = true;
    } else if (argument == "--screen") {
      // Keeps ++i below from stepping past the last argument.
      if (i + 1 == argc) {
        result.error = "--screen needs a size WxH";
        return result;
      }
      screenText = argv[++i];
    } else if (argument.starts_with("--screen=")) {
      screenText = std::string(argument.substr(9));
    } else if (argument.starts_with("-")) {
      result.error = "unknown option " + std::string(argument);
      return result;
    } else {
      if (!rest.empty()) rest += ' ';
      rest += argument;
    }
  }
  if (repairing && result.repair.empty()) {
    result.error = "--repair needs the movie files to repair";
    return result;
  }
  if (screenText) {
    const auto size = platform::ParseScreenSize(*screenText);
    if (!size) {
      result.error = "screen size must be WxH, from 16x16 to 8192x8192: " + *screenText;
      return result;
    }
    result.screen = *size;
  }
  // Only the first character counts: "1", "10" and "1 x" all select screen recording, "x 1" does
  // not.
  result.screenRecording = !rest.empty() && rest.front() == '1';
  return result;
}

}  // namespace vizora

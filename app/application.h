#pragma once
// The program: start-up, the one window and its message loop, losing and regaining
// the user's attention, and the exit that puts everything back.

#include "app/command_line.h"

namespace vizora {

// Runs Vizora; the process exit code.
int RunApplication(const CommandLine& commandLine);

}  // namespace vizora

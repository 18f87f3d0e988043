#pragma once
// Starting the main program in the screen-recording mode.

#include <string>

namespace vizora {

// Starts `program` with the single argument "1" and does not wait for it; true when
// it started, else the cause is printed. A running Vizora, in either mode, answers the
// new start by coming to the front instead.
bool LaunchScreenRecording(const std::string& program);

}  // namespace vizora

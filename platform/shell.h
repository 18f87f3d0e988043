#pragma once
// Opens a file with the program the desktop associates with it (xdg-open).

#include <string>

namespace vizora::platform {

// Starts the desktop's opener for `path` without waiting for it and without a shell
// in between; true when it could be started, else the cause is printed.
bool OpenWithShell(const std::string& path);

}  // namespace vizora::platform

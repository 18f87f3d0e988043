#pragma once
// Opens a file with the program the desktop associates with it (xdg-open).

#include <functional>
#include <string>

namespace vizora::platform {

// What became of an opener that was started: called once, on a thread of its own,
// with true when it ended with exit status 0. It may run after everything else in the
// program has gone, so it must hold what it uses.
using OpenerFinished = std::function<void(bool succeeded)>;

// Starts the desktop's opener for `path` without waiting for it and without a shell
// in between; true when it could be started, else the cause is printed. An opener
// that reports failure is printed with its exit status, then `finished` is told.
bool OpenWithShell(const std::string& path, OpenerFinished finished = nullptr);

}  // namespace vizora::platform

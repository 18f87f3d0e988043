#pragma once

#include <string>
#include <string_view>

namespace vizora::platform {

// The folder that holds the running program, joined with a file name: where
// vizora finds the encoder library and the other files installed beside it.
std::string ProgramFilePath(std::string_view fileName);

}  // namespace vizora::platform

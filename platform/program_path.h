#pragma once

#include <string>
#include <string_view>

namespace vizora::platform {

// The folder that holds the running program, joined with a file name: where
// trovix finds vizora, which is always installed beside it.
std::string ProgramFilePath(std::string_view fileName);

// Where the program finds one of its own libraries (the encoder, the camera modules):
// beside the program, as in the build tree, else in ../lib/vizora, as installed
// (bin/vizora with lib/vizora/ next to bin/). When neither holds the file, the place
// in ../lib/vizora if that folder exists, else beside the program, so that the load
// error names the folder where the library belongs.
std::string ProgramLibraryPath(std::string_view fileName);

// The same for a given program folder.
std::string LibraryPathFor(std::string_view programFolder, std::string_view fileName);

}  // namespace vizora::platform

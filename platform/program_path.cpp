#include "platform/program_path.h"

#include <unistd.h>

#include <array>
#include <filesystem>

namespace vizora::platform {

namespace {

std::string ProgramFolder() {
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return ".";
  std::string folder(path.data(), static_cast<size_t>(length));
  const auto slash = folder.rfind('/');
  return slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
}

const std::string& RunningProgramFolder() {
  static const std::string folder = ProgramFolder();
  return folder;
}

}  // namespace

std::string ProgramFilePath(std::string_view fileName) {
  std::string path = RunningProgramFolder();
  if (path.back() != '/') path += '/';
  path += fileName;
  return path;
}

std::string ProgramLibraryPath(std::string_view fileName) {
  return LibraryPathFor(RunningProgramFolder(), fileName);
}

std::string LibraryPathFor(std::string_view programFolder, std::string_view fileName) {
  namespace fs = std::filesystem;
  const fs::path folder(programFolder);
  const fs::path beside = folder / fileName;
  // The program's folder comes from /proc/self/exe and holds no symbolic links, so
  // taking "bin/.." away by the text alone is exact.
  const fs::path installed = (folder / ".." / "lib" / "vizora" / fileName).lexically_normal();
  std::error_code error;
  if (fs::exists(beside, error)) return beside.string();
  // A missing library is named where the program's tree keeps its libraries, so that
  // the load error points at the right folder in either layout.
  if (fs::exists(installed, error) || fs::is_directory(installed.parent_path(), error)) return installed.string();
  return beside.string();
}

}  // namespace vizora::platform

#include "platform/program_path.h"

#include <unistd.h>

#include <array>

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

}  // namespace

std::string ProgramFilePath(std::string_view fileName) {
  static const std::string folder = ProgramFolder();
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += fileName;
  return path;
}

}  // namespace vizora::platform

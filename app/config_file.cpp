/*
 * Locates Config.txt, turns its text into a webcam host, a camera path and a capture rectangle,
 * and can write a help file where none exists. ReadConfigFile loads the bytes, drops the last one
 * and hands the rest to ApplyConfigText, which looks up each key with ValueAfter and converts the
 * rectangle's numbers with LeadingInteger. A setting whose key is not found keeps what it held,
 * except the capture width, which falls back to 0.
 */
#include "app/config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace vizora {

namespace {

constexpr const char* kWebcamKey = "WebcamIP:";
constexpr const char* kCaptureWindowKey = "CaptureWindow:";
constexpr const char* kCameraKey = "Camera:";
// Values of this length or more are ignored.
constexpr size_t kValueLimit = 100;
// Config.txt holds two short lines; anything far larger is not one and is not read
// into memory.
constexpr off_t kLargestConfigFile = 1 << 20;

// The value after a key: spaces skipped, then up to the first character that ends it.
std::optional<std::string_view> ValueAfter(std::string_view text, std::string_view key,
                                           bool (*ends)(unsigned char)) {
  // The search ignores line structure, so a key inside a longer word counts as well. "Camera:
  // /dev/video2" followed by a line break gives "/dev/video2". A key with nothing behind it gives
  // an empty view, not nullopt. The view points into the text and must not outlive it.
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  size_t begin = at + key.size();
  while (begin < text.size() && text[begin] == ' ') ++begin;
  size_t end = begin;
  while (end < text.size() && !ends(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(begin, end - begin);
}

// A host name or a device path ends at a blank or control character; so does
// anything not ASCII.
bool EndsHost(unsigned char c) { return c <= 32 || c >= 128; }
// The numbers of the capture window may be separated by spaces.
bool EndsNumberList(unsigned char c) { return c < 32 || c >= 128; }

}  // namespace

std::string HomeFolder() {
  // An empty HOME counts as unset; the current folder stands in when neither source gives one.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return ".";
}

std::string UserConfigHome() {
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') return config;
  return HomeFolder() + "/.config";
}

std::string ConfigFolder() { return UserConfigHome() + "/vizora"; }

std::string ConfigFilePath() { return ConfigFolder() + "/Config.txt"; }

int32_t LeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  // The magnitude stops growing at 2147483648, so a long run of digits cannot overflow the 64-bit
  // product. That is also exactly the size of the smallest result: "-9999999999" gives
  // -2147483648, while "9999999999" is clamped below to 2147483647.
  constexpr int64_t kBeyond = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kBeyond);
  }
  const int64_t value = negative ? -magnitude : magnitude;
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

ConfigValues::ConfigValues() { std::strncpy(webcamHost.data(), kDefaultWebcamHost, webcamHost.size() - 1); }

void ApplyConfigText(ConfigValues& values, std::string_view text) {
  // The file is read as one zero-terminated text: nothing after a zero byte counts.
  text = text.substr(0, text.find('\0'));

  // The longest accepted host, 99 characters, fills the array together with its zero. The
  // terminator is written each time because the name before it may have been longer.
  if (const auto host = ValueAfter(text, kWebcamKey, EndsHost); host && host->size() < kValueLimit) {
    std::memcpy(values.webcamHost.data(), host->data(), host->size());
    values.webcamHost[host->size()] = '\0';
  }

  if (const auto camera = ValueAfter(text, kCameraKey, EndsHost); camera && camera->size() < kValueLimit) {
    values.cameraPath = *camera;
  }

  // Cleared before the line is looked for, so a missing, empty or overlong one means the whole
  // screen, not an earlier area.
  values.captureWindow.width = 0;
  const auto found = ValueAfter(text, kCaptureWindowKey, EndsNumberList);
  if (!found || found->empty() || found->size() >= kValueLimit) return;
  const std::string_view list = *found;
  int32_t* const fields[] = {&values.captureWindow.left, &values.captureWindow.top, &values.captureWindow.width,
                             &values.captureWindow.height};
  size_t begin = 0;
  // With "10,20,640,480" the pieces begin at 0, 3, 6 and 10. A shorter list such as "10,20" sets
  // left and top only; the width stays 0 and the height keeps its old value.
  for (int32_t* field : fields) {
    const size_t comma = list.find(',', begin);
    *field = LeadingInteger(list.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
}

bool ReadConfigFile(ConfigValues& values, const std::string& path) {
  // Not blocking: a pipe put in the file's place must not hang the start.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) std::fprintf(stderr, "vizora: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  struct stat info{};
  bool read = false;
  // Asked of the open descriptor, so the file tested is the one that is read. An empty file falls
  // through all branches and gives false without a message; it must not reach the read, where its
  // size minus one would wrap.
  if (fstat(fd, &info) != 0) {
    std::fprintf(stderr, "vizora: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
  } else if (!S_ISREG(info.st_mode) || info.st_size > kLargestConfigFile) {
    std::fprintf(stderr, "vizora: ignoring %s: not a small text file\n", path.c_str());
  } else if (info.st_size > 0) {
    std::vector<char> buffer(static_cast<size_t>(info.st_size));
    size_t got = 0;
    int readError = 0;
    // A read may deliver less than asked. An end of file before the size from fstat counts as a
    // failure, and nothing is applied.
    while (got < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readError = errno;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == buffer.size()) {
      // The last byte makes room for the terminating zero.
      ApplyConfigText(values, std::string_view(buffer.data(), buffer.size() - 1));
      read = true;
    } else {
      std::fprintf(stderr, "vizora: cannot read %s: %s\n", path.c_str(),
                   readError != 0 ? std::strerror(readError) : "the file shrank while it was read");
    }
  }
  close(fd);
  return read;
}

const char* const kConfigTemplate =
    "# Vizora reads this file when it starts. A setting counts wherever it appears,\n"
    "# even after a \"#\", so this help writes each name with a space in it; to use\n"
    "# one, write it on a line of its own without the space and without the \"#\":\n"
    "#\n"
    "#   Webcam IP:192.168.1.20          the host of the second webcam \"Server\" choice\n"
    "#   Capture Window:0,0,640,480      the screen area that \"vizora 1\" records:\n"
    "#                                   x, y, width, height (width 0: whole screen)\n"
    "#   Camera :/dev/video2             the camera to use, a /dev/video* or a\n"
    "#                                   /dev/v4l/by-id/... path (without it: the\n"
    "#                                   first camera found)\n"
    "#\n"
    "# Keep a line break at the end of the file.\n";

bool EnsureConfigFile(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  // O_EXCL makes the call create the file or fail, so settings the user already has are not
  // overwritten. A folder that could not be made shows up here as the open error.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return true;
    std::fprintf(stderr, "vizora: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const size_t size = std::strlen(kConfigTemplate);
  const bool written = write(fd, kConfigTemplate, size) == static_cast<ssize_t>(size);
  // Saved at once, since close may change errno before the message is printed.
  const int writeErrno = errno;
  if (close(fd) != 0 || !written) {
    std::fprintf(stderr, "vizora: cannot write %s: %s\n", path.c_str(), std::strerror(written ? errno : writeErrno));
    // A partial file would make the next call stop at EEXIST and report success, so it is removed.
    unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace vizora

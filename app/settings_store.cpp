/*
 * Saves a settings table as one line of comma-ended numbers and reads it back. LoadSettings
 * fetches the bytes and ApplyStoredList checks and applies them; on each failure the table ends at
 * its defaults, so the caller can go on with it whatever is returned. SaveSettings formats the
 * list, writes it to a temporary file and renames that into place. Both find the file by the
 * product key.
 */
#include "app/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/config_file.h"

namespace vizora {

namespace {

// The stored list was read into a buffer of 255 characters with its terminating zero:
// a longer one does not fit and is rejected whole.
constexpr size_t kLongestList = 254;

void PrintError(const char* what, const std::string& path, int error) {
  std::fprintf(stderr, "vizora: cannot %s %s: %s\n", what, path.c_str(), std::strerror(error));
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so the caller would print a stale cause.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

const char* ProductKey(bool screenRecording) { return screenRecording ? "Trovix" : "Vizora"; }

std::string SettingsStorePath(std::string_view productKey) {
  return ConfigFolder() + "/" + std::string(productKey) + ".settings";
}

std::string FormatStoredList(const SettingsTable& settings) {
  std::string text;
  for (int i = 0; i < SettingsTable::kCount; ++i) {
    text += std::to_string(settings.At(i).current.load());
    text += ',';
  }
  return text;
}

bool ApplyStoredList(SettingsTable& settings, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  bool applied = !text.empty();
  // Each entry must end in a comma, the last included, as FormatStoredList writes them; text after
  // the last one is ignored. A list starting "3,-7," sets the first setting to 3, if it has more
  // than three choices, and the second to -1.
  for (int i = 0; applied && i < SettingsTable::kCount; ++i) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
      applied = false;
      break;
    }
    int32_t index = LeadingInteger(text.substr(0, comma));
    Setting& setting = settings.At(i);
    if (index >= setting.count) {
      // Removable volumes come and go: a location that is not mounted today falls
      // back to the default location and leaves every other choice as it was.
      if (&setting != &settings.PhotoSaveTo && &setting != &settings.VideoSaveTo) {
        applied = false;
        break;
      }
      index = -1;
    }
    // Any negative number means the default; the program itself only keeps -1.
    setting.current = index < 0 ? -1 : index;
    text.remove_prefix(comma + 1);
  }
  // Entries are stored as they are read, so a list that fails halfway has already changed some
  // settings; the reset clears that mix.
  if (!applied) settings.ResetAll();
  return applied;
}

bool LoadSettings(SettingsTable& settings, std::string_view productKey) {
  const std::string path = SettingsStorePath(productKey);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) PrintError("read", path, errno);
    settings.ResetAll();
    return false;
  }
  // One byte more than the longest list: filling it proves the file too long without reading the
  // rest.
  std::array<char, kLongestList + 1> buffer{};
  size_t got = 0;
  int error = 0;
  while (got < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (error != 0) {
    PrintError("read", path, error);
    settings.ResetAll();
    return false;
  }
  if (got > kLongestList) {
    std::fprintf(stderr, "vizora: ignoring %s: the list is too long; using the defaults\n", path.c_str());
    settings.ResetAll();
    return false;
  }
  if (!ApplyStoredList(settings, std::string_view(buffer.data(), got))) {
    std::fprintf(stderr, "vizora: ignoring %s: the list is damaged; using the defaults\n", path.c_str());
    return false;
  }
  return true;
}

bool SaveSettings(const SettingsTable& settings, std::string_view productKey) {
  const std::string path = SettingsStorePath(productKey);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  // Made in the same folder, since rename cannot cross file systems. mkostemp replaces the X's in
  // the string, which then holds the real name.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    PrintError("write", path, errno);
    return false;
  }
  const std::string text = FormatStoredList(settings);
  int error = 0;
  // The data is synced before the rename; otherwise a crash could leave the new name on an empty
  // file. The first error is kept, and an error up to the rename leaves the old list in place.
  if (!WriteAll(fd, text) || fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    PrintError("write", path, error);
    return false;
  }
  // The rename itself lasts only once the folder is on the disk.
  if (const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}

}  // namespace vizora

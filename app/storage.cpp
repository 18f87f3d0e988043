/*
 * Works out where photos and videos go: which places can be chosen, which folder and file name a
 * capture gets, and how much room is left there. ScanStorage fills the list with the home folder
 * as entry 0 and the mounted volumes after it, then passes the items to the settings. MediaFolder
 * maps a chosen index back to a folder, and both MediaFileName and FreeSpace go through it, so
 * they agree on the place. Until a scan has filled the list, the home folder is used.
 */
#include "app/storage.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/config_file.h"

namespace vizora {

namespace {

constexpr int kMaxVolumes = StorageList::kMaxEntries - 1;
// 2 GiB, or 2147483648, which still fits the 32-bit result.
constexpr uint64_t kFreeSpaceCap = uint64_t{1} << 31;

void SetLabel(StorageLocation& location, const std::string& text) {
  // Zeroing first and copying at most one byte less than the size keeps the label terminated,
  // however long the name.
  location.label.fill('\0');
  std::memcpy(location.label.data(), text.data(), std::min(text.size(), location.label.size() - 1));
}

// The menu font has the printable ASCII characters only.
bool Printable(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c < 127; });
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The user's own folder for pictures or videos from user-dirs.dirs, where a line reads
// XDG_PICTURES_DIR="$HOME/Pictures" or holds an absolute path.
std::string UserDirectory(const std::string& home, const char* key, const char* fallback) {
  std::ifstream file(UserConfigHome() + "/user-dirs.dirs");
  const std::string prefix = std::string(key) + "=\"";
  std::string line;
  while (std::getline(file, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
    const size_t begin = start + prefix.size();
    const size_t end = line.find('"', begin);
    if (end == std::string::npos) continue;
    std::string value = line.substr(begin, end - begin);
    // "$HOME/Bilder" becomes the home folder plus "/Bilder", while "$HOMEWORK" is left alone and
    // then refused for not being absolute. A refused line does not end the search.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return home + "/" + fallback;
}


}  // namespace

std::vector<std::string> VolumeParentFolders() {
  std::string user;
  // A name with a slash would lead to another folder, so it is passed over for the password
  // database's name.
  if (const char* name = std::getenv("USER"); name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr) {
    user = name;
  } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
    user = entry->pw_name;
  }
  if (user.empty()) return {};
  return {"/media/" + user, "/run/media/" + user};
}

std::vector<std::string> MountedVolumes(const std::vector<std::string>& parents) {
  std::vector<std::string> volumes;
  for (const std::string& parent : parents) {
    struct stat parentInfo{};
    if (stat(parent.c_str(), &parentInfo) != 0) continue;
    DIR* folder = opendir(parent.c_str());
    if (folder == nullptr) continue;
    std::vector<std::string> found;
    while (const dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const std::string path = parent + (parent.ends_with('/') ? "" : "/") + entry->d_name;
      struct stat info{};
      // A mounted volume is a folder on another device than the folder it sits in.
      if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev != parentInfo.st_dev) {
        found.push_back(path);
      }
    }
    closedir(folder);
    // readdir gives no fixed order, and the settings store a location by its index, so sorting
    // keeps the index on the same volume as long as the same ones are mounted.
    std::sort(found.begin(), found.end());
    volumes.insert(volumes.end(), found.begin(), found.end());
  }
  return volumes;
}

int32_t ScanStorage(StorageList& list, const std::string& home, const std::vector<std::string>& volumes) {
  list.count = 0;
  StorageLocation& homeEntry = list.entries[0];
  homeEntry.root = home;
  SetLabel(homeEntry, "~/..");
  list.count = 1;
  for (const std::string& volume : volumes) {
    // The count includes the home entry, so this stops once all kMaxEntries slots are used.
    if (list.count > kMaxVolumes) break;
    const std::string name = BaseName(volume);
    if (name.empty()) continue;
    StorageLocation& entry = list.entries[static_cast<size_t>(list.count)];
    entry.root = volume;
    // A name the menu font cannot show is replaced by its slot number, as in "Storage2/..".
    SetLabel(entry, Printable(name) ? name + "/.." : "Storage" + std::to_string(list.count) + "/..");
    ++list.count;
  }
  for (int32_t k = 0; k < StorageList::kMaxEntries; ++k) {
    list.items[static_cast<size_t>(k)] = {list.entries[static_cast<size_t>(k)].label.data(), k};
  }
  return list.count;
}

int32_t ScanStorage(StorageList& list, SettingsTable& settings) {
  ScanStorage(list, HomeFolder(), MountedVolumes(VolumeParentFolders()));
  SetSaveToLocations(settings, list.items.data(), list.count);
  return list.count;
}

std::string MediaFolder(const StorageList& list, int32_t index, bool still) {
  if (list.count <= 0) return HomeFolder() + (still ? "/Pictures" : "/Videos");
  // A negative index and one past the list both mean the home folder. Only that entry follows
  // user-dirs.dirs; a volume gets plain Pictures or Videos.
  if (index < 0 || index >= list.count) index = 0;
  const std::string& root = list.entries[static_cast<size_t>(index)].root;
  if (index == 0) {
    return still ? UserDirectory(root, "XDG_PICTURES_DIR", "Pictures") : UserDirectory(root, "XDG_VIDEOS_DIR", "Videos");
  }
  return root + (still ? "/Pictures" : "/Videos");
}

std::string MediaFileName(const SettingsTable& settings, const StorageList& list, const platform::LocalTime& time,
                          int32_t intervalShot) {
  const bool still = settings.IsStillMode();
  const int32_t location = Value(still ? settings.PhotoSaveTo : settings.VideoSaveTo);
  const std::string folder = MediaFolder(list, location, still);
  // Failures show when the writer creates the file in the missing folder.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  char suffix[16] = "";
  if (EffectiveIndex(settings.CaptureMode) == kModeInterval) {
    std::snprintf(suffix, sizeof suffix, "-%02d", intervalShot);
  }
  const char* extension = "avi";
  if (still) extension = EffectiveIndex(settings.PhotoFormat) == 0 ? "bmp" : "jpg";
  char stem[96];
  // Shot 3 of an interval series at 14:05:09 on 7 March 2031 becomes "310307-140509-03"; the shot
  // number is there in interval mode only.
  std::snprintf(stem, sizeof stem, "%d%02d%02d-%02d%02d%02d%s", time.year % 100, time.month, time.day, time.hour,
                time.minute, time.second, suffix);
  // Names go by the second: a second photo in the same second gets a number rather
  // than taking the first one's place.
  std::string path = folder + "/" + stem + "." + extension;
  // The names run "stem.jpg", "stem_2.jpg", "stem_3.jpg". If the check itself fails, exists
  // returns false and the loop ends.
  for (int copy = 2; std::filesystem::exists(path, ignored); ++copy) {
    path = folder + "/" + stem + "_" + std::to_string(copy) + "." + extension;
  }
  return path;
}

std::string MakeMediaFileName(const SettingsTable& settings, const StorageList& list, int32_t intervalShot,
                              MediaFile& current) {
  std::string path = MediaFileName(settings, list, platform::CurrentLocalTime(), intervalShot);
  current.set(path);
  return path;
}

uint32_t CapFreeSpace(std::optional<uint64_t> bytes) {
  // An unknown amount counts as the full 2 GiB, so a failed query does not look like a full disk.
  return static_cast<uint32_t>(bytes ? std::min(*bytes, kFreeSpaceCap) : kFreeSpaceCap);
}

uint32_t FreeSpaceAt(const std::string& folder) {
  struct statvfs info{};
  if (statvfs(folder.c_str(), &info) != 0) return CapFreeSpace(std::nullopt);
  // Blocks open to ordinary users times the fragment size, widened first so the product is
  // computed in 64 bits.
  return CapFreeSpace(static_cast<uint64_t>(info.f_bavail) * info.f_frsize);
}

uint32_t FreeSpace(const SettingsTable& settings, const StorageList& list) {
  const bool still = settings.IsStillMode();
  const int32_t location = Value(still ? settings.PhotoSaveTo : settings.VideoSaveTo);
  const std::string folder = MediaFolder(list, location, still);
  struct statvfs info{};
  if (statvfs(folder.c_str(), &info) == 0) return CapFreeSpace(static_cast<uint64_t>(info.f_bavail) * info.f_frsize);
  // The media folder may not exist before the first capture creates it, so the root of the same
  // location is asked instead, with entry 0 for an index out of range.
  const bool valid = location >= 0 && location < list.count;
  return FreeSpaceAt(list.count > 0 ? list.entries[static_cast<size_t>(valid ? location : 0)].root : HomeFolder());
}

}  // namespace vizora

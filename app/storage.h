#pragma once
// Where photos and movies go: the home location and the removable volumes, the
// choices of the two "Save To" settings; and the file name of each photo or movie.
//
// Entry 0 is the home folder, then up to nine volumes mounted under /media/$USER and
// /run/media/$USER, sorted by name. Photos go to the location's picture folder and
// movies to its video folder: at home the XDG user folders (XDG_PICTURES_DIR and
// XDG_VIDEOS_DIR of user-dirs.dirs, by default ~/Pictures and ~/Videos), on a volume
// its Pictures and Videos folders.
//
// Labels, shared by photos and movies: the location followed by "/..": "~/.." for
// home, the volume's folder name for a volume ("CARD/.."), or "Storage<n>/.." (n its
// entry number) when the name holds characters the menu font cannot show (outside
// printable ASCII). Labels are cut to 127 characters; root paths are never cut.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/media_file.h"
#include "core/model/settings_table.h"
#include "platform/tick.h"

namespace vizora {

struct StorageLocation {
  std::string root;
  std::array<char, 128> label{};  // a menu label: its address stays for the run
};

struct StorageList {
  static constexpr int kMaxEntries = 10;
  std::array<StorageLocation, kMaxEntries> entries;
  // The Save-To choices: item k is location k.
  std::array<SettingItem, kMaxEntries> items{};
  int32_t count = 0;
};

// The folders volumes are mounted in for this user: /media/$USER, /run/media/$USER.
std::vector<std::string> VolumeParentFolders();
// The mount points directly inside the given folders, each folder's sorted by name.
std::vector<std::string> MountedVolumes(const std::vector<std::string>& parents);

// Rebuilds `list` from the home folder and the volume roots (at most nine are
// taken); the number of entries.
int32_t ScanStorage(StorageList& list, const std::string& home, const std::vector<std::string>& volumes);
// The program's scan: home and the mounted volumes, handed to both Save-To settings
// (which keep pointing into `list`: it must live as long as the settings are used).
int32_t ScanStorage(StorageList& list, SettingsTable& settings);

// The picture (still) or video folder of location `index`.
std::string MediaFolder(const StorageList& list, int32_t index, bool still);

// The full name of the next photo or movie, "<folder>/YMMDD-hhmmss[-NN].<ext>", with
// the year without its century and without a leading zero; "_2", "_3", ... before the
// extension when that name is taken. Creates the folders.
std::string MediaFileName(const SettingsTable& settings, const StorageList& list, const platform::LocalTime& time,
                          int32_t intervalShot);
// The next photo or movie of the program: named from its settings, the list and
// the clock (with the shot number of an interval series), and kept as the current
// media file.
std::string MakeMediaFileName(const SettingsTable& settings, const StorageList& list, int32_t intervalShot,
                              MediaFile& current);

// Bytes free for the user on the volume of the chosen location's media folder (its
// root while the folder does not exist), at most 2^31; 2^31 when that cannot be found
// out, so a failing query never stops a recording.
uint32_t CapFreeSpace(std::optional<uint64_t> bytes);
uint32_t FreeSpaceAt(const std::string& folder);
uint32_t FreeSpace(const SettingsTable& settings, const StorageList& list);

}  // namespace vizora

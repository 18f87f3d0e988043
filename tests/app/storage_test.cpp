/*
 * Checks where photos and movies end up: the list of save locations, the folders and file names,
 * and the free space reported. ScanStorage fills a StorageList from the home folder and the
 * volumes, SetSaveToLocations offers its items as choices in the settings table, and MediaFileName
 * turns the chosen index, the date and the shot into a path. Most tests pass the volumes in as
 * strings, so they don't depend on what is mounted. Those that ask the real system compare only
 * what holds on any machine.
 */
#include "app/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>

#include "temporary_home.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;

// Only the first count items are read. Copying them into strings lets a whole list be compared,
// and printed on a mismatch, in one step.
std::vector<std::string> Labels(const StorageList& list) {
  std::vector<std::string> labels;
  for (int k = 0; k < list.count; ++k) labels.emplace_back(list.items[static_cast<size_t>(k)].label);
  return labels;
}

TEST(Storage, ListsHomeThenUpToNineVolumes) {
  std::vector<std::string> many;
  // A to L makes twelve volumes, of which the first nine are kept; with home that gives ten items.
  for (char c = 'A'; c <= 'L'; ++c) many.push_back(std::string("/media/u/CARD") + c);
  const std::string longName(200, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> volumes;
    std::vector<std::string> labels;
    int32_t defaultIndex;
  };
  // The default is the first volume, index 1, as soon as there is one, and home otherwise. A
  // replaced name carries its index in the list, hence Storage2 for the second volume. The long
  // label would be 203 characters and is cut to 127, while the root behind it stays whole.
  const Case cases[] = {
      {"no volume", {}, {"~/.."}, 0},
      {"one card", {"/media/u/CARD"}, {"~/..", "CARD/.."}, 1},
      {"a name the font cannot show", {"/media/u/SD", "/media/u/K\xc3\xa4rte"}, {"~/..", "SD/..", "Storage2/.."}, 1},
      {"more than nine",
       many,
       {"~/..", "CARDA/..", "CARDB/..", "CARDC/..", "CARDD/..", "CARDE/..", "CARDF/..", "CARDG/..", "CARDH/..",
        "CARDI/.."},
       1},
      {"long name", {"/media/u/" + longName}, {"~/..", (longName + "/..").substr(0, 127)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StorageList list;
    EXPECT_EQ(ScanStorage(list, "/home/u", c.volumes), static_cast<int32_t>(c.labels.size()));
    EXPECT_EQ(Labels(list), c.labels);
    EXPECT_EQ(list.entries[0].root, "/home/u");
    // Item 0 is home, so volume k - 1 belongs to item k and the order given is kept.
    for (int k = 1; k < list.count; ++k) {
      EXPECT_EQ(list.entries[static_cast<size_t>(k)].root, c.volumes[static_cast<size_t>(k - 1)]) << "never cut";
      EXPECT_EQ(list.items[static_cast<size_t>(k)].value, k);
    }

    SettingsTable settings;
    SetSaveToLocations(settings, list.items.data(), list.count);
    // No location has been chosen in this fresh table, so the effective index is the default one.
    EXPECT_EQ(EffectiveIndex(settings.PhotoSaveTo), c.defaultIndex);
    EXPECT_EQ(EffectiveIndex(settings.VideoSaveTo), c.defaultIndex);
  }
}

TEST(Storage, OnlyMountPointsCountAsVolumes) {
  testing::TemporaryHome home;
  fs::create_directories(home.path() + "/media/CARD");  // a plain folder, not a mount
  // A parent folder that does not exist adds nothing and is no error.
  EXPECT_TRUE(MountedVolumes({home.path() + "/media", "/no/such/folder"}).empty());

  struct stat root{}, proc{};
  // A different device number shows that /proc is a mount of its own. Where it is not, there is
  // nothing to expect and the check is left out.
  if (stat("/", &root) == 0 && stat("/proc", &proc) == 0 && root.st_dev != proc.st_dev) {
    const std::vector<std::string> mounted = MountedVolumes({"/"});
    EXPECT_NE(std::find(mounted.begin(), mounted.end(), "/proc"), mounted.end());
    EXPECT_TRUE(std::is_sorted(mounted.begin(), mounted.end()));
  }
}

// Gives each test two locations: index 0 is the temporary home and index 1 a card folder inside
// it. ScanStorage takes the volume as given, so the card need not be mounted.
class MediaFiles : public ::testing::Test {
 protected:
  void SetUp() override { ScanStorage(list_, home_.path(), {home_.path() + "/card"}); }
  testing::TemporaryHome home_;
  StorageList list_;
};

TEST_F(MediaFiles, NamesFromTheDateTheModeAndTheShot) {
  const platform::LocalTime march2006{2006, 3, 15, 14, 25, 30, 0};
  struct Case {
    int32_t mode;
    int32_t photoFormat;
    int32_t saveTo;
    platform::LocalTime time;
    int32_t shot;
    std::string expected;  // below the temporary home
  };
  // The year is counted from 2000 without a leading zero, so 2006 gives 6 and 2012 gives 12, while
  // month, day and time have two digits. Only the interval mode adds the shot, with at least two
  // digits: 2 gives -02 and 100 gives -100. The webcam case passes shot 7 to show that it is
  // ignored.
  const Case cases[] = {
      {kModePhoto, -1, 0, march2006, 0, "/Pictures/60315-142530.jpg"},
      {kModePhoto, 0, 0, march2006, 0, "/Pictures/60315-142530.bmp"},
      {kModeVideo, -1, 0, {2009, 12, 3, 9, 5, 7, 0}, 0, "/Videos/91203-090507.avi"},
      {kModeWebcam, -1, 0, {2012, 1, 2, 3, 4, 5, 0}, 7, "/Videos/120102-030405.avi"},
      {kModeInterval, -1, 1, march2006, 2, "/card/Pictures/60315-142530-02.jpg"},
      {kModeInterval, -1, 0, march2006, 0, "/Pictures/60315-142530-00.jpg"},
      {kModeInterval, -1, 0, march2006, 99, "/Pictures/60315-142530-99.jpg"},
      {kModeInterval, -1, 0, march2006, 100, "/Pictures/60315-142530-100.jpg"},
      {kModeVideo, -1, 1, march2006, 0, "/card/Videos/60315-142530.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    SettingsTable settings;
    SetSaveToLocations(settings, list_.items.data(), list_.count);
    settings.CaptureMode.current = c.mode;
    settings.PhotoFormat.current = c.photoFormat;
    // Both settings get the same location, so the case needn't know which one its mode reads.
    settings.PhotoSaveTo.current = c.saveTo;
    settings.VideoSaveTo.current = c.saveTo;
    const std::string path = MediaFileName(settings, list_, c.time, c.shot);
    EXPECT_EQ(path, home_.path() + c.expected);
    EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path())) << "the folders are made on the way";
  }
}

// Two photos in the same second must not overwrite each other.
TEST_F(MediaFiles, ANameInUseGetsANumber) {
  const platform::LocalTime time{2006, 3, 15, 14, 25, 30, 0};
  SettingsTable settings;
  SetSaveToLocations(settings, list_.items.data(), list_.count);
  // Home has to be chosen explicitly, because with a card in the list the default would be the
  // card.
  settings.PhotoSaveTo.current = 0;
  const std::string first = MediaFileName(settings, list_, time, 0);
  // A name counts as used once its file exists, so each file is created before the next name is
  // asked for. The numbers start at 2 and go before the extension.
  std::ofstream(first) << "a photo";
  const std::string second = MediaFileName(settings, list_, time, 0);
  EXPECT_EQ(second, home_.path() + "/Pictures/60315-142530_2.jpg");
  std::ofstream(second) << "another";
  EXPECT_EQ(MediaFileName(settings, list_, time, 0), home_.path() + "/Pictures/60315-142530_3.jpg");
}

TEST_F(MediaFiles, HomeUsesTheUsersPictureAndVideoFolders) {
  fs::create_directories(home_.path() + "/.config");
  std::ofstream(home_.path() + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                             "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                                             "XDG_VIDEOS_DIR=\"/srv/films\"\n"
                                                             "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
  // $HOME is replaced by the home folder and an absolute path is taken as it is. The last argument
  // selects pictures when true and videos when false.
  EXPECT_EQ(MediaFolder(list_, 0, true), home_.path() + "/Bilder");
  EXPECT_EQ(MediaFolder(list_, 0, false), "/srv/films");
  EXPECT_EQ(MediaFolder(list_, 1, true), home_.path() + "/card/Pictures") << "volumes keep their own folders";

  // A value that is neither absolute nor below $HOME is ignored, which brings back the plain
  // Pictures folder. The file is read again for this call, so the change shows at once.
  std::ofstream(home_.path() + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"relative\"\n";
  EXPECT_EQ(MediaFolder(list_, 0, true), home_.path() + "/Pictures");
}

TEST(FreeSpace, CappedAtTwoGibibytes) {
  constexpr uint32_t kCap = 2147483648u;
  // An unknown amount counts as the cap, not as a full disk.
  EXPECT_EQ(CapFreeSpace(std::nullopt), kCap);
  EXPECT_EQ(CapFreeSpace(0), 0u);
  EXPECT_EQ(CapFreeSpace(kCap - 1), kCap - 1);
  EXPECT_EQ(CapFreeSpace(kCap), kCap);
  EXPECT_EQ(CapFreeSpace(uint64_t{kCap} + 1), kCap);
  // The low 32 bits of this value and of the next are all zero, so narrowing before capping would
  // report no space at all.
  EXPECT_EQ(CapFreeSpace(uint64_t{1} << 32), kCap);
  EXPECT_EQ(CapFreeSpace(uint64_t{5} << 40), kCap);

  EXPECT_EQ(FreeSpaceAt("/no/such/folder"), kCap);
  struct statvfs info{};
  ASSERT_EQ(statvfs("/tmp", &info), 0);
  const uint64_t available = uint64_t{info.f_bavail} * info.f_frsize;
  // Free space can change between the two queries, so the result is checked only well away from
  // the cap: at twice the cap or more, or below half of it with 16 MiB of tolerance. Amounts in
  // between are not checked.
  if (available >= uint64_t{kCap} * 2) {
    EXPECT_EQ(FreeSpaceAt("/tmp"), kCap);
  } else if (available < kCap / 2) {
    EXPECT_NEAR(FreeSpaceAt("/tmp"), available, 1 << 24);
  }
}

TEST(MediaFilePath, KeptForLaterSteps) {
  testing::TemporaryHome home;
  SettingsTable settings;
  StorageList list;
  ScanStorage(list, settings);
  MediaFile current;
  const std::string path = MakeMediaFileName(settings, list, 0, current);
  EXPECT_EQ(current.path(), path);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(path.rfind(home.path() + "/", 0), 0u) << path;
}

}  // namespace
}  // namespace vizora

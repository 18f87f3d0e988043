/*
 * Checks that settings survive being written as a comma-separated list and read back, and that an
 * unusable list ends in defaults. The StoredList tests hand text straight to ApplyStoredList,
 * while the fixture tests go through SaveSettings and LoadSettings with files in a temporary home.
 * The local List builder supplies the input and also the expected file text, so the stored form is
 * fixed to the character. Results are compared as raw current indexes, where -1 stands for the
 * default choice.
 */
#include "app/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "temporary_home.h"

namespace vizora {
namespace {

constexpr int kBacklight = 23;    // "Normal", "Always On"
constexpr int kOrientation = 27;  // four choices

// A stored list of `entries` entries, "-1" except where given.
std::string List(const std::map<int, std::string>& entries = {}, int count = SettingsTable::kCount) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // An entry numbered at or beyond count is silently left out. A comma follows the last entry
    // too.
    const auto given = entries.find(i);
    text += (given == entries.end() ? "-1" : given->second) + ",";
  }
  return text;
}

// A missing file reads as an empty string, the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

void ExpectAllDefaults(const SettingsTable& settings) {
  for (int i = 0; i < SettingsTable::kCount; ++i) EXPECT_EQ(settings.At(i).current, -1) << "setting " << i;
}

TEST(StoredList, AppliesOrRejectsAsAWhole) {
  struct Case {
    const char* name;
    std::string text;
    bool applied;
    int32_t backlight;  // the current index of Backlight afterwards
  };
  // A bad index rejects the whole list: Orientation has choices 0 to 3, so its 4 also discards the
  // valid Backlight 0 beside it. In the last case position 100 is the comma after entry 33, so a
  // reader that stops at the zero character sees too few entries.
  const Case cases[] = {
      {"every entry default", List(), true, -1},
      {"one choice", List({{kBacklight, "0"}}), true, 0},
      {"blanks and a sign", List({{kBacklight, " +1"}}), true, 1},
      {"negative means default", List({{kBacklight, "-7"}}), true, -1},
      {"no number reads 0", List({{kBacklight, "on"}}), true, 0},
      {"text after the last entry", List({{kBacklight, "1"}}) + "9,9,junk", true, 1},
      {"51 entries", List({{kBacklight, "0"}}, 51), false, -1},
      {"index equal to the count", List({{kBacklight, "0"}, {kOrientation, "4"}}), false, -1},
      {"index far too large", List({{kBacklight, "99999999999"}}), false, -1},
      {"empty", "", false, -1},
      {"cut short by a zero character", List({{kBacklight, "0"}}).replace(100, 1, 1, '\0'), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsTable settings;
    settings.TouchScreen.current = 2;  // must be overwritten either way
    EXPECT_EQ(ApplyStoredList(settings, c.text), c.applied);
    EXPECT_EQ(settings.Backlight.current, c.backlight);
    EXPECT_EQ(settings.TouchScreen.current, -1);
  }
}

TEST(StoredList, AVolumeThatIsNotMountedResetsOnlyItsSaveTo) {
  constexpr int kPhotoSaveTo = 18, kVideoSaveTo = 21;
  // Home and one card today; the list was stored when more volumes were mounted.
  const SettingItem locations[] = {{"~/..", 0}, {"CARD/..", 1}};
  SettingsTable settings;
  // The locations go in before the list is applied: with two of them 0 and 1 are valid and 3 is
  // out of range. Unlike any other index that is too large, this one must not reject the list.
  SetSaveToLocations(settings, locations, 2);
  EXPECT_TRUE(ApplyStoredList(settings, List({{kBacklight, "0"}, {kPhotoSaveTo, "3"}, {kVideoSaveTo, "1"}})));
  EXPECT_EQ(settings.PhotoSaveTo.current, -1) << "the volume that is gone gives the default location";
  EXPECT_EQ(settings.VideoSaveTo.current, 1) << "a volume still there is kept";
  EXPECT_EQ(settings.Backlight.current, 0) << "the other settings are kept";
}

// Each test gets a new fixture and so an empty home. The home must exist before any load or save,
// because it is what redirects HOME.
class SettingsStore : public ::testing::Test {
 protected:
  testing::TemporaryHome home_;
};

TEST_F(SettingsStore, SurvivesARestartInTheStoredForm) {
  SettingsTable saved;
  saved.Backlight.current = 0;
  saved.Orientation.current = 3;
  ASSERT_TRUE(SaveSettings(saved, "Vizora"));
  EXPECT_EQ(ReadFile(home_.configFolder() + "/Vizora.settings"), List({{kBacklight, "0"}, {kOrientation, "3"}}));

  SettingsTable loaded;
  EXPECT_TRUE(LoadSettings(loaded, "Vizora"));
  for (int i = 0; i < SettingsTable::kCount; ++i) EXPECT_EQ(loaded.At(i).current, saved.At(i).current) << i;
}

TEST_F(SettingsStore, MissingOrOverLongListGivesDefaults) {
  SettingsTable settings;
  // A value other than the default shows that a failed load resets the table instead of leaving it
  // alone.
  settings.Backlight.current = 0;
  EXPECT_FALSE(LoadSettings(settings, "Vizora"));
  ExpectAllDefaults(settings);

  // The list was read into 255 characters with the terminating zero: 254 fit.
  std::filesystem::create_directories(home_.configFolder());
  // This list is 155 characters long, so 99 blanks bring it to 254 and 100 bring it to 255. The
  // blanks come after the last entry, where extra text is ignored, so only the length decides.
  const std::string list = List({{kBacklight, "0"}});
  for (const auto& [length, applied] : {std::pair{254u, true}, std::pair{255u, false}}) {
    SCOPED_TRACE(length);
    std::ofstream(home_.configFolder() + "/Vizora.settings") << list + std::string(length - list.size(), ' ');
    EXPECT_EQ(LoadSettings(settings, "Vizora"), applied);
    // The second round starts with the 0 loaded by the first, so -1 here means the table was
    // reset.
    EXPECT_EQ(settings.Backlight.current, applied ? 0 : -1);
  }
}

TEST_F(SettingsStore, ModesKeepSeparateLists) {
  SettingsTable camera;
  camera.Backlight.current = 0;
  ASSERT_TRUE(SaveSettings(camera, ProductKey(false)));

  // Nothing was saved under this key, so the load must fail even though the other mode's list
  // exists.
  SettingsTable screen;
  EXPECT_FALSE(LoadSettings(screen, ProductKey(true)));
  EXPECT_EQ(screen.Backlight.current, -1);
  EXPECT_STREQ(ProductKey(false), "Vizora");
  EXPECT_STREQ(ProductKey(true), "Trovix");
}

TEST_F(SettingsStore, FailedWriteLeavesThePreviousList) {
  SettingsTable settings;
  settings.Backlight.current = 0;
  ASSERT_TRUE(SaveSettings(settings, "Vizora"));
  const std::string before = ReadFile(home_.configFolder() + "/Vizora.settings");

  // A disk that fills up in the middle of the write.
  signal(SIGXFSZ, SIG_IGN);
  // Writing past the limit raises SIGXFSZ, which by default ends the process; with it ignored, the
  // write fails with an error instead.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tiny = saved;
  // Only the soft limit drops, so it can be raised again without privileges. Twenty bytes hold
  // just the first few entries of the list.
  tiny.rlim_cur = 20;
  setrlimit(RLIMIT_FSIZE, &tiny);
  settings.Backlight.current = 1;
  const bool written = SaveSettings(settings, "Vizora");
  // The limit covers every regular file the process writes, so it is lifted before the checks,
  // which may print to a log file.
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(home_.configFolder() + "/Vizora.settings"), before);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home_.configFolder())) ++files;
  EXPECT_EQ(files, 1) << "no half-written file stays behind";
}

}  // namespace
}  // namespace vizora

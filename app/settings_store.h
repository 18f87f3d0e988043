#pragma once
// The user's choices between runs: the current index of all 52 settings as one list,
// "%d," per setting in table order (-1: the default), read once at start-up and
// written once at exit.
//
// Each product key has its own file in the configuration folder (<key>.settings), so
// the camera mode ("Vizora") and the screen-recording mode ("Trovix") never see each other's
// choices. The file is replaced whole (a new file, synced, then renamed over the old
// one), so a crash leaves either the old list or the new one, never a damaged one.

#include <string>
#include <string_view>

#include "core/model/settings_table.h"

namespace vizora {

// "Trovix" in the screen-recording mode, else "Vizora".
const char* ProductKey(bool screenRecording);
// <ConfigFolder>/<key>.settings
std::string SettingsStorePath(std::string_view productKey);

// The stored form of the table's current indexes.
std::string FormatStoredList(const SettingsTable& settings);
// Applies a stored list. A list with fewer than 52 entries, an entry not below its
// setting's count, or an empty list sets every setting back to its default and
// returns false. Negative entries mean the default. The two "Save To" entries are
// the exception: a volume that is not mounted now gives the default location for
// that entry alone.
bool ApplyStoredList(SettingsTable& settings, std::string_view text);

// Reads the product's stored list (a missing one gives the defaults); true when it
// was applied.
bool LoadSettings(SettingsTable& settings, std::string_view productKey);
// Writes the product's list; false (with the cause printed) when it could not.
bool SaveSettings(const SettingsTable& settings, std::string_view productKey);

}  // namespace vizora

#pragma once
// Vizora's files in the user's configuration folder, and Config.txt: the values the
// menus cannot set, the webcam peer's host, the screen area recorded in the
// screen-recording mode and the camera to use.
//
// Config.txt is plain 8-bit text. A key counts wherever it appears (the first
// occurrence, case-sensitive, also after a "#"):
//   WebcamIP:<host>              the second choice of the webcam "Server" setting
//   CaptureWindow:x,y,width,height   the recorded screen area; width 0: the whole screen
//   Camera:<path>                the camera: a /dev/video* or /dev/v4l/by-id/... path;
//                                without it, the first camera found
// The file's last byte is dropped as it is read, so the file should end with a line
// break; otherwise its last value loses its last character.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/capture_geometry.h"

namespace vizora {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::string UserConfigHome();
// Where Vizora keeps its files: <UserConfigHome>/vizora.
std::string ConfigFolder();
std::string ConfigFilePath();
// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder();

// The numbers of the stored lists and files: leading blanks and a sign, then digits
// up to the first other character; 0 when there is no number; clamped to 32 bits.
int32_t LeadingInteger(std::string_view text);

inline constexpr const char* kDefaultWebcamHost = "localhost";

struct ConfigValues {
  // Zero-terminated, at most 99 characters; a menu label, so it lives for the run.
  std::array<char, 100> webcamHost{};
  Rect captureWindow{};
  std::string cameraPath;  // empty: the first camera found

  ConfigValues();
};

// Applies the text of a Config.txt whose last byte has already been dropped.
void ApplyConfigText(ConfigValues& values, std::string_view text);
// Reads the file at `path`; false when it is missing, empty or unreadable (the values
// stay as they were).
bool ReadConfigFile(ConfigValues& values, const std::string& path);

// For "Edit Config.txt": makes sure the file exists, writing a short commented help
// that sets nothing when it is missing. False (with the cause printed) when it could
// not be created.
bool EnsureConfigFile(const std::string& path);
extern const char* const kConfigTemplate;

}  // namespace vizora

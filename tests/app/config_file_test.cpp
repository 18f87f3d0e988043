/*
 * Writes small configuration files into a temporary home, reads them with ReadConfigFile and
 * compares the host, capture window and camera path. It also checks that EnsureConfigFile creates
 * a missing file but leaves an existing one alone, and how the folder follows the environment. The
 * window starts with four different numbers, so each result shows which of them were replaced.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temporary_home.h"

namespace vizora {
namespace {

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // An output stream creates no folders, so Write needs this one to exist.
    std::filesystem::create_directories(home_.configFolder());
    values_.captureWindow = {5, 6, 7, 8};
  }
  // The temporary stream closes at the end of the statement, so the next read sees the whole text.
  // Each call replaces the earlier content.
  void Write(const std::string& text) { std::ofstream(ConfigFilePath(), std::ios::binary) << text; }

  testing::TemporaryHome home_;
  ConfigValues values_;
};

TEST_F(ConfigFile, ReadsTheHostAndTheCaptureWindow) {
  // Dropping one letter gives 99 characters, which are accepted; all 100 are refused and the
  // default host stays.
  const std::string hundred(100, 'h');
  struct Case {
    const char* name;
    std::string text;
    std::string host;
    Rect window;
  };
  // Any text at all sets the third window number to 0, even without a CaptureWindow line: {5, 6,
  // 7, 8} becomes {5, 6, 0, 8}. A list then fills from the left, so "16,32" gives {16, 32, 0, 8}.
  const Case cases[] = {
      {"host line", "WebcamIP: cam.local\n", "cam.local", {5, 6, 0, 8}},
      {"no final line break loses the last character", "WebcamIP: cam.local", "cam.loca", {5, 6, 0, 8}},
      {"found anywhere, ends at a blank", "x WebcamIP:10.0.0.7 more\n", "10.0.0.7", {5, 6, 0, 8}},
      {"ends at a character beyond ASCII", "WebcamIP: cam\xc3\xa9ra\n", "cam", {5, 6, 0, 8}},
      {"99 characters are taken", "WebcamIP:" + hundred.substr(1) + "\n", hundred.substr(1), {5, 6, 0, 8}},
      {"100 characters are ignored", "WebcamIP:" + hundred + "\n", kDefaultWebcamHost, {5, 6, 0, 8}},
      {"keys are case-sensitive", "webcamip: cam\ncapturewindow: 1,2,3,4\n", kDefaultWebcamHost, {5, 6, 0, 8}},
      {"four numbers", "CaptureWindow: 0, 20, 240, 280\n", kDefaultWebcamHost, {0, 20, 240, 280}},
      {"a shorter list keeps the rest", "CaptureWindow: 16,32\n", kDefaultWebcamHost, {16, 32, 0, 8}},
      {"a fifth number is ignored", "CaptureWindow:1,2,3,4,5\n", kDefaultWebcamHost, {1, 2, 3, 4}},
      {"over-long list ignored", "CaptureWindow:1,2,3," + std::string(100, '4') + "\n", kDefaultWebcamHost,
       {5, 6, 0, 8}},
      {"both keys", "CaptureWindow: 0,0,320,240\r\nWebcamIP: 192.168.0.9\r\n", "192.168.0.9", {0, 0, 320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh values for each case, or a host read earlier could pass for this one's result.
    ConfigValues values;
    values.captureWindow = {5, 6, 7, 8};
    Write(c.text);
    EXPECT_TRUE(ReadConfigFile(values, ConfigFilePath()));
    EXPECT_STREQ(values.webcamHost.data(), c.host.c_str());
    EXPECT_EQ(values.captureWindow, c.window);
  }
}

TEST_F(ConfigFile, ReadsTheCameraPath) {
  const std::string byId = "/dev/v4l/by-id/usb-Maker_Webcam_C0FFEE-video-index0";
  // The slash and 99 letters make exactly 100 characters. A blank before the colon stops the key
  // from matching.
  const struct {
    const char* name;
    std::string text;
    std::string camera;
  } cases[] = {
      {"a node", "Camera:/dev/video2\n", "/dev/video2"},
      {"a link by id, after spaces, beside the other keys", "WebcamIP: cam\nCamera:  " + byId + "\r\n", byId},
      {"ends at a blank", "Camera:/dev/video1 # the second one\n", "/dev/video1"},
      {"100 characters are ignored", "Camera:/" + std::string(99, 'v') + "\n", ""},
      {"the help's spelling sets nothing", "#   Camera :/dev/video2\n", ""},
      {"none", "WebcamIP: cam\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigValues values;
    Write(c.text);
    EXPECT_TRUE(ReadConfigFile(values, ConfigFilePath()));
    EXPECT_EQ(values.cameraPath, c.camera);
  }
}

TEST_F(ConfigFile, MissingOrEmptyFileChangesNothing) {
  // SetUp makes only the folder, so no file exists yet. Unlike a file with text, neither a missing
  // nor an empty one clears the third window number.
  EXPECT_FALSE(ReadConfigFile(values_, ConfigFilePath()));
  Write("");
  EXPECT_FALSE(ReadConfigFile(values_, ConfigFilePath()));
  EXPECT_STREQ(values_.webcamHost.data(), kDefaultWebcamHost);
  EXPECT_EQ(values_.captureWindow, (Rect{5, 6, 7, 8}));
}

TEST_F(ConfigFile, EditingCreatesAHelpThatSetsNothingAndKeepsTheUsersText) {
  // Takes away what SetUp made, so EnsureConfigFile has to create the folder as well.
  std::filesystem::remove_all(home_.configFolder());
  ASSERT_TRUE(EnsureConfigFile(ConfigFilePath()));
  EXPECT_TRUE(ReadConfigFile(values_, ConfigFilePath()));
  EXPECT_STREQ(values_.webcamHost.data(), kDefaultWebcamHost);
  // The 0 shows that the help text was really read, although it sets no key.
  EXPECT_EQ(values_.captureWindow, (Rect{5, 6, 0, 8}));
  EXPECT_EQ(values_.cameraPath, "");

  Write("WebcamIP: mine\n");
  ASSERT_TRUE(EnsureConfigFile(ConfigFilePath()));
  std::stringstream text;
  text << std::ifstream(ConfigFilePath()).rdbuf();
  EXPECT_EQ(text.str(), "WebcamIP: mine\n");
}

TEST(ConfigFolder, FollowsTheXdgVariables) {
  testing::TemporaryHome home;
  EXPECT_EQ(ConfigFilePath(), home.path() + "/.config/vizora/Config.txt");
  // The folder is worked out at each call, so a change between two calls takes effect.
  setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  EXPECT_EQ(ConfigFolder(), "/elsewhere/config/vizora");
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // invalid, ignored
  EXPECT_EQ(ConfigFolder(), home.path() + "/.config/vizora");
}

}  // namespace
}  // namespace vizora

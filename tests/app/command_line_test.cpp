/*
 * Feeds argument lists to ParseCommandLine through one small helper and checks the CommandLine
 * that comes back. The tests cover the recording flag, the three sources of the screen size and
 * their order, and which input leaves an error text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"

namespace vizora {
namespace {

// Puts the program name in front as argv[0], so the cases list user arguments only.
CommandLine Parse(std::vector<const char*> arguments, const char* screenVariable = nullptr) {
  arguments.insert(arguments.begin(), "vizora");
  return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), screenVariable);
}

TEST(CommandLine, ScreenRecordingWhenTheCommandLineBeginsWithOne) {
  struct Case {
    std::vector<const char*> arguments;
    bool screenRecording;
  };
  // The leading character counts, not the whole word: "12" sets the flag and "x1" does not.
  const Case cases[] = {
      {{"1"}, true}, {{"12"}, true}, {{"1", "x"}, true}, {{"--fullscreen", "1"}, true},
      {{}, false},   {{"2"}, false}, {{"x1"}, false},    {{"--fullscreen"}, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.arguments);
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.screenRecording, c.screenRecording) << (c.arguments.empty() ? "" : c.arguments[0]);
  }
}

TEST(CommandLine, ScreenSizeFromOptionThenEnvironmentThenDefault) {
  EXPECT_EQ(Parse({}).screen.width, 480);
  EXPECT_EQ(Parse({}).screen.height, 640);
  EXPECT_EQ(Parse({}, "320x240").screen.width, 320);
  // Both sources are given, so 800 rather than 320 shows that the option wins.
  const CommandLine line = Parse({"--screen", "800x600"}, "320x240");
  EXPECT_EQ(line.screen.width, 800);
  EXPECT_EQ(line.screen.height, 600);
  EXPECT_EQ(Parse({"--screen=240x320"}).screen.height, 320);
  EXPECT_TRUE(Parse({"--fullscreen"}).fullscreen);
}

TEST(CommandLine, RejectsWhatItCannotUnderstand) {
  EXPECT_FALSE(Parse({"--screen", "big"}).error.empty());
  EXPECT_FALSE(Parse({"--screen=8x8"}).error.empty());
  // A bad environment value is an error too.
  EXPECT_FALSE(Parse({}, "640x480x2").error.empty());
  EXPECT_FALSE(Parse({"--frobnicate"}).error.empty());
  EXPECT_FALSE(Parse({"--screen"}).error.empty());
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
}

}  // namespace
}  // namespace vizora

/*
 * Checks the shutter click in two steps: first the clip's bytes as a WAV file, then a SoundPlayer
 * opened with that clip. The player tests choose SDL's audio driver through the environment, which
 * has to be set before the player opens, and AudioDriver puts the old value back when its scope
 * ends. No test needs real sound hardware.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "media/shutter_click.h"
#include "platform/sound_player.h"
#include "tests/app/temporary_home.h"

namespace vizora {
namespace {

TEST(ShutterClick, IsAShortMonoSixteenBitClip) {
  const std::span<const uint8_t> wav = ShutterClickWav();
  // 44 bytes is the plain WAV header: 12 for RIFF, 24 for the format chunk, 8 for the data chunk's
  // head. The fixed offsets below rely on it.
  ASSERT_GT(wav.size(), 44u);
  // The top byte is widened to uint32_t first, as a value from 0x80 up would otherwise be shifted
  // into the sign bit of an int.
  auto le32 = [&](size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t{wav[at + 3]} << 24; };
  auto le16 = [&](size_t at) { return wav[at] | wav[at + 1] << 8; };
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(20), 1) << "PCM";
  EXPECT_EQ(le16(22), 1) << "mono";
  const uint32_t rate = le32(24);
  EXPECT_TRUE(rate == 8000 || rate == 16000) << rate;
  EXPECT_EQ(le16(34), 16);
  const uint32_t dataBytes = le32(40);
  EXPECT_EQ(wav.size(), 44u + dataBytes);
  // Two bytes per sample: 640 data bytes at 8000 Hz are 320 samples, or 40 ms.
  const double milliseconds = 1000.0 * dataBytes / 2 / rate;
  EXPECT_GE(milliseconds, 20);
  EXPECT_LE(milliseconds, 80);
}

// SDL reads its audio driver from the environment when audio starts.
class AudioDriver {
 public:
  explicit AudioDriver(const char* name) {
    // Copied into a string before setenv, which may invalidate the pointer from getenv.
    if (const char* value = getenv("SDL_AUDIODRIVER")) saved_ = value;
    setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~AudioDriver() {
    if (saved_) {
      setenv("SDL_AUDIODRIVER", saved_->c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }

 private:
  // Empty when the variable was not set at all, in which case the destructor removes it instead of
  // setting it.
  std::optional<std::string> saved_;
};

TEST(SoundPlayer, QueuesClipsWithoutWaiting) {
  // Declared before the player, so the driver name is in place while the player lives and is
  // restored after it is gone.
  AudioDriver driver("dummy");
  platform::SoundPlayer player;
  EXPECT_FALSE(player.Play()) << "nothing to play before it is opened";
  ASSERT_TRUE(player.Open(ShutterClickWav()));
  EXPECT_TRUE(player.Play());
  EXPECT_TRUE(player.Play());
  player.Close();
  EXPECT_FALSE(player.Play());
}

TEST(SoundPlayer, WithoutADeviceSaysWhyOnceAndStaysSilent) {
  testing::TemporaryHome home;
  const std::string file = home.path() + "/sdlaudio.raw";
  // SDL's disk driver would write its output to this file, so the file's absence at the end shows
  // that the driver was not opened.
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  for (const char* name : {"disk", "no-such-driver"}) {
    SCOPED_TRACE(name);
    AudioDriver driver(name);
    platform::SoundPlayer player;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(player.Open(ShutterClickWav()));
    EXPECT_FALSE(player.Play());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("vizora: no sound: ", 0), 0u) << printed;
    // Covers Open and Play together: Play after a failed Open adds no second line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  }
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_FALSE(std::filesystem::exists(file)) << "the disk driver is never used";
}

}  // namespace
}  // namespace vizora

// The real sound path: SDL's disk audio driver plays the microphone, reading a file
// of samples (SDL_DISKAUDIOFILEIN) at the pace of real time. A tone put into that
// file must come out of the movie at the moment it was "heard".
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "media/avi_writer.h"
#include "platform/sound_recorder.h"
#include "platform/tick.h"
#include "tests/media/movie_test_support.h"

namespace vizora {
namespace {

constexpr int kSide = 48;
// At 8 samples per millisecond the tone starts at sample 5600 and ends before sample 8000.
constexpr uint32_t kToneAtMs = 700;

// Silence, 300 ms of a 1 kHz tone from kToneAtMs on, then silence again.
std::vector<uint8_t> MicrophoneSamples() {
  std::vector<uint8_t> bytes;
  // 32000 samples are four seconds, twice what the test records, so the microphone does not run
  // dry.
  for (int s = 0; s < 8 * 4000; ++s) {
    const bool tone = s >= 8 * static_cast<int>(kToneAtMs) && s < 8 * static_cast<int>(kToneAtMs + 300);
    const auto sample = static_cast<int16_t>(tone ? 12000 * std::sin(2 * M_PI * 1000 * s / 8000.0) : 0);
    // Low byte first: -2 is 0xFFFE and goes out as FE, FF.
    bytes.push_back(static_cast<uint8_t>(sample));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
  }
  return bytes;
}

// The members are built in the order they are declared, the capture from the recorder and the
// writer from the capture, and destroyed in reverse. Reordering them would hand over objects that
// do not exist yet.
class DiskMicrophone : public ::testing::Test {
 protected:
  // Has to run before the writer's Open, which starts the device. The variables stay set
  // afterwards, so each test sets its own.
  void UseMicrophoneFile(const std::string& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);
  }
  testing::ScratchFolder folder_;
  std::string path_ = folder_.File("movie.avi");
  platform::SoundRecorder recorder_;
  SoundCapture capture_{recorder_};
  AviWriter writer_{capture_};
};

TEST_F(DiskMicrophone, ToneLandsInTheMovieWhenItWasHeard) {
  const std::string microphone = folder_.File("microphone.raw");
  testing::WriteFile(microphone, MicrophoneSamples());
  UseMicrophoneFile(microphone);
  writer_.SetFrameInterval(40);
  ASSERT_TRUE(writer_.Open(path_, kSide, kSide, true));
  const uint32_t heardFrom = platform::TickCount();  // the device started inside Open
  ASSERT_TRUE(writer_.soundOn());
  // Sound from between Open and the first frame must not shift the movie, whose time starts at the
  // first frame.
  writer_.DiscardSoundBeforeStart();

  // A camera at 25 frames per second on the real clock, as the frame consumer sees it.
  std::vector<uint8_t> pictures[2] = {testing::GreyJpeg(kSide, kSide, 60), testing::GreyJpeg(kSide, kSide, 160)};
  const uint32_t first = platform::TickCount();
  for (int i = 0; platform::TickCount() - first < 2000; ++i) {
    const uint32_t tick = platform::TickCount();
    // The two pictures swap roles each round: the one added as the new picture in round i is the
    // previous one in round i + 1. Both calls carry the same tick.
    const std::vector<uint8_t>& previous = pictures[(i + 1) % 2];
    const std::vector<uint8_t>& picture = pictures[i % 2];
    ASSERT_TRUE(writer_.AddFrame({previous.data(), static_cast<uint32_t>(previous.size()), tick}, true));
    ASSERT_TRUE(writer_.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), tick}, false));
    // Counted from the first frame, not from the last one, so a late round does not delay those
    // after it: round 2 waits until first + 120.
    const uint32_t next = first + 40 * (i + 1);
    const uint32_t now = platform::TickCount();
    // The signed difference is negative when the round is already late. Unsigned, being 5 ms late
    // would become a sleep of nearly 2^32 ms.
    if (static_cast<int32_t>(next - now) > 0) platform::SleepMs(next - now);
  }
  writer_.Close();

  EXPECT_EQ(testing::DecodeComplaints(path_), "");
  const std::vector<int16_t> samples = testing::DecodedSound(path_);
  ASSERT_GT(samples.size(), 8u * 1500) << "about two seconds of sound";
  // 3000 is a quarter of the tone's peak of 12000. The tone's second sample, 12000 * sin(45°) or
  // about 8485, is already above it.
  size_t onset = 0;
  while (onset < samples.size() && std::abs(samples[onset]) < 3000) ++onset;
  ASSERT_LT(onset, samples.size()) << "the tone is not in the movie";
  // If the first frame came 30 ms after the device started, the tone belongs at 670 ms. The sum is
  // done in double, so it cannot wrap.
  const double heardAt = static_cast<double>(heardFrom) + kToneAtMs - first;  // in movie time
  EXPECT_NEAR(onset / 8.0, heardAt, 100.0);
  std::printf("tone heard at %.1f ms, found at %.1f ms of the movie\n", heardAt, onset / 8.0);
}

TEST_F(DiskMicrophone, WithoutADeviceTheMovieIsSilentAndSaysWhyOnce) {
  struct NoDevice {
    const char* name;
    const char* driver;
  };
  for (const NoDevice& none : {NoDevice{"a recording file that is not there", "disk"},
                               NoDevice{"no sound system", "none"}}) {
    SCOPED_TRACE(none.name);
    UseMicrophoneFile(folder_.File("no-such-microphone.raw"));
    // Replaces the "disk" just set by UseMicrophoneFile, which matters for the second case.
    setenv("SDL_AUDIODRIVER", none.driver, 1);
    writer_.SetFrameInterval(40);
    ::testing::internal::CaptureStderr();
    // Two movies share one capture of stderr, so a message repeated by the second Open would be
    // counted. The recorder also lives on from case to case, yet each case must print its own
    // line.
    for (int movie = 0; movie < 2; ++movie) {
      // Asks for sound and must succeed without it: a missing microphone costs the sound, not the
      // movie.
      ASSERT_TRUE(writer_.Open(path_, kSide, kSide, true));
      EXPECT_FALSE(writer_.soundOn());
      const std::vector<uint8_t> picture = testing::GreyJpeg(kSide, kSide, 100);
      ASSERT_TRUE(writer_.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), 0}, false));
      writer_.Close();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = said.find("vizora: no sound recording: "); at != std::string::npos;
         at = said.find("vizora: no sound recording: ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << said;
    // Just the pictures; the file examined is the second movie, written to the same path as the
    // first.
    EXPECT_EQ(testing::ProbeStreams(path_).size(), 1u);
  }
}

}  // namespace
}  // namespace vizora

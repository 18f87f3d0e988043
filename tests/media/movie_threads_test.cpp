// The threads a movie involves, all at once: SDL's recording thread delivering
// (the disk driver, here faster than real time), the capture thread writing frames
// or, while paused, the sound, the overlay reading the counters, and the
// user-interface thread pausing, continuing and finally saving the movie while the
// paused frame consumer is still at work. Clean under ThreadSanitizer.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/avi_writer.h"
#include "platform/sound_recorder.h"
#include "tests/media/movie_test_support.h"

namespace vizora {
namespace {

using namespace std::chrono_literals;

TEST(MovieThreads, RecordingPausingAndSavingWhileSoundArrives) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("movie.avi");
  std::vector<uint8_t> noise(8000 * 2 * 20);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  testing::WriteFile(folder.File("microphone.raw"), noise);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", folder.File("microphone.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "5", 1);  // 40 ms of sound every 5 ms

  platform::SoundRecorder recorder;
  SoundCapture capture(recorder);
  VideoProgress progress;
  AviWriter writer(capture, &progress);
  writer.SetFrameInterval(40);
  ASSERT_TRUE(writer.Open(path, 48, 48, true));
  ASSERT_TRUE(writer.soundOn());
  writer.DiscardSoundBeforeStart();

  std::atomic<bool> paused{false}, stop{false};
  const std::vector<uint8_t> pictures[2] = {testing::GreyJpeg(48, 48, 70), testing::GreyJpeg(48, 48, 170)};
  std::thread captureThread([&] {
    for (uint32_t i = 0, tick = 0; !stop; ++i, tick += 40) {
      if (paused) {
        writer.KeepSoundWhilePaused();
      } else {
        const std::vector<uint8_t>& previous = pictures[(i + 1) % 2];
        const std::vector<uint8_t>& picture = pictures[i % 2];
        writer.AddFrame({previous.data(), static_cast<uint32_t>(previous.size()), tick}, true);
        writer.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), tick}, false);
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  std::thread overlay([&] {
    uint64_t seen = 0;
    while (!stop) {
      seen += progress.framesWritten + progress.framesCaptured + progress.soundOn;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(seen, 0u);
  });

  for (int round = 0; round < 5; ++round) {
    std::this_thread::sleep_for(60ms);
    paused = true;
    std::this_thread::sleep_for(30ms);
    writer.RestartTimeBase();  // "Continue record"
    paused = false;
  }
  paused = true;
  std::this_thread::sleep_for(20ms);
  writer.Close();  // "Save movie": the consumer may be writing the paused sound right now
  std::this_thread::sleep_for(20ms);
  stop = true;
  captureThread.join();
  overlay.join();

  EXPECT_EQ(testing::DecodeComplaints(path), "");
  EXPECT_EQ(testing::ProbeStreams(path).size(), 2u);
  const std::vector<AviIndexEntry> index = testing::ReadIndex(testing::ReadFile(path));
  EXPECT_GT(index.size(), 10u);
}

}  // namespace
}  // namespace vizora

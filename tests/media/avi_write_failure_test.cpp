// A volume that fills up while a movie records, played by a file-size limit in a
// child process: the writer reports the failure, the movie ends with its last
// complete chunk, and the saved file has an index that names only chunks it holds.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "media/avi_writer.h"
#include "tests/media/movie_test_support.h"

namespace vizora {
namespace {

using testing::Le32;

struct LimitCase {
  const char* name;
  int side;            // pictures of side x side pixels
  int noise;           // noisy pictures are large: their chunks leave room for the index
  uint32_t limit;      // bytes the file may reach
  bool spaceComesBack; // after the failure, space is freed and the recording goes on
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name << ", limit " << c.limit; }

// The child's exit codes.
constexpr int kRecordedToTheLimit = 0, kNeverFailed = 3, kOpenFailed = 2, kFailedAgain = 4;

int RecordIntoLimit(const LimitCase& c, const std::string& path) {
  const rlimit limit{c.limit, RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 5;
  signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing us
  testing::FedSoundInput input;
  SoundCapture sound(input);
  AviWriter writer(sound);
  writer.SetFrameInterval(40);
  if (!writer.Open(path, c.side, c.side, true)) return kOpenFailed;
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < 8; ++i) {
    pictures.push_back(testing::GreyJpeg(c.side, c.side, static_cast<uint8_t>(40 + 20 * i), c.noise));
  }
  auto record = [&](uint32_t from, int frames) {
    for (int i = 0; i < frames; ++i) {
      const uint32_t tick = from + 100 * i;
      input.FeedNumbered(3);
      const std::vector<uint8_t>& previous = pictures[(i + 7) % 8];
      const std::vector<uint8_t>& picture = pictures[i % 8];
      if (!writer.AddFrame({previous.data(), static_cast<uint32_t>(previous.size()), tick}, true) ||
          !writer.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), tick}, false)) {
        return false;
      }
    }
    return true;
  };
  if (record(1000, 2000)) return kNeverFailed;
  // The capture state machine pauses here; the paused frame consumer keeps trying
  // the sound, which fails the same way.
  input.FeedNumbered(3);
  writer.KeepSoundWhilePaused();
  if (c.spaceComesBack) {
    const rlimit more{c.limit * 2, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &more);
    writer.RestartTimeBase();  // "Continue record"
    if (!record(900000, 5)) return kFailedAgain;
  }
  writer.Close();
  return kRecordedToTheLimit;
}

class FullVolume : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FullVolume, MovieEndsWithItsLastCompleteChunk) {
  const LimitCase& c = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder.File("movie.avi");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(RecordIntoLimit(c, path));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kRecordedToTheLimit);

  const std::vector<uint8_t> file = testing::ReadFile(path);
  EXPECT_LE(file.size(), c.spaceComesBack ? 2 * c.limit : c.limit);
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(Le32(file, 44) & kAviHasIndex, kAviHasIndex) << "the index was written, with fewer chunks if need be";
  const std::vector<AviIndexEntry> index = testing::ReadIndex(file);
  ASSERT_GT(index.size(), 10u);
  const uint32_t moviEnd = kAviMoviOffset + Le32(file, 340);
  uint32_t chunkEnd = kAviHeaderBytes;
  for (const AviIndexEntry& e : index) {
    const uint32_t at = e.offset + kAviMoviOffset;
    ASSERT_LE(at + 8 + e.size, moviEnd) << "the index names a chunk the file does not hold";
    EXPECT_EQ(Le32(file, at), e.id);
    EXPECT_EQ((Le32(file, at + 4) + 1) & ~1u, e.size);
    chunkEnd = std::max(chunkEnd, at + 8 + e.size);
  }
  EXPECT_EQ(chunkEnd, moviEnd) << "no partial chunk between the last indexed one and the index";
  EXPECT_EQ(testing::DecodeComplaints(path), "");
  EXPECT_EQ(testing::ProbeStreams(path).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullVolume,
    ::testing::Values(LimitCase{"indexFitsAfterTheFailedChunk", 320, 80, 400000, false},
                      LimitCase{"indexCostsTheLastChunks", 48, 0, 60000, false},
                      LimitCase{"spaceFreedAndRecordingGoesOn", 48, 0, 60000, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vizora

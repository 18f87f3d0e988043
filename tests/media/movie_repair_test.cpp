// Movies left unfinished by a crash: cut anywhere, followed by zeros or garbage,
// with lying chunk sizes, killed while recording. The repair keeps every whole
// chunk and nothing else, and ffmpeg then reads the movie without complaint.
#include "media/movie_repair.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "media/avi_writer.h"
#include "tests/media/movie_test_support.h"

namespace vizora {
namespace {

using testing::Le32;
using testing::ReadFile;
using testing::WriteFile;

// ExpectWholeMovie looks for the literal text width=48|height=48 in ffprobe's output, so this
// value and that text have to change together.
constexpr int kSide = 48;

struct Crash {
  std::vector<uint8_t> bytes;      // the file as the crash left it
  std::vector<uint8_t> finished;   // the same movie closed properly
  AviWriter::Counters counters;    // what the writer had written
};

// Records `frames` frames (each 100 ms after the last, 40 ms slots) and takes a copy
// of the file before closing it.
Crash RecordAndCrash(const std::string& path, int frames, bool sound, uint32_t interval = 40) {
  testing::FedSoundInput input;
  SoundCapture capture(input);
  AviWriter writer(capture);
  writer.SetFrameInterval(interval);
  Crash crash;
  if (!writer.Open(path, kSide, kSide, sound)) return crash;
  std::vector<uint8_t> previous;
  uint32_t fedUntil = 1000;
  for (int i = 0; i < frames; ++i) {
    const uint32_t tick = 1000 + 100 * i;
    // Feeds whole sound buffers up to the picture's tick and carries the remainder over. With 40
    // ms slots, tick 1000 feeds none, tick 1100 two (fedUntil 1080) and tick 1200 three (fedUntil
    // 1200). fedUntil never passes tick, so the unsigned difference cannot wrap.
    for (; sound && tick - fedUntil >= interval; fedUntil += interval) input.FeedNumbered(1);
    const std::vector<uint8_t> picture = testing::GreyJpeg(kSide, kSide, static_cast<uint8_t>(40 + 9 * i));
    // Every tick offers the previous picture first and then the new one. On the first pass
    // previous is still empty, so the writer gets size 0.
    writer.AddFrame({previous.data(), static_cast<uint32_t>(previous.size()), tick}, true);
    writer.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), tick}, false);
    previous = picture;
  }
  // Bytes and counters are taken while the writer is still open, so both describe the same moment;
  // Close then turns the file into the finished one.
  crash.bytes = ReadFile(path);
  crash.counters = writer.counters();
  writer.Close();
  crash.finished = ReadFile(path);
  return crash;
}

// The chunks from offset 348: where each ends, and whether it is a picture.
struct Chunk {
  // Offset just past the padding, where the next chunk's header starts.
  size_t end;
  bool picture;
};
// Steps over 8 header bytes and the padded data of each chunk. It stops at the first id that is
// neither picture nor sound, or when fewer than 8 bytes remain. An end is not compared with the
// file size, and the callers pass only bytes straight from the writer.
std::vector<Chunk> ChunksOf(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  for (size_t at = kAviHeaderBytes; at + 8 <= file.size();) {
    const uint32_t id = Le32(file, at);
    if (id != kVideoChunkId && id != kSoundChunkId) break;
    at += 8 + PaddedChunkSize(Le32(file, at + 4));
    chunks.push_back({at, id == kVideoChunkId});
  }
  return chunks;
}

// Checks a repaired file against the chunks it should keep.
void ExpectWholeMovie(const std::string& path, const MovieRepair& result, size_t keptEnd, bool decode) {
  ASSERT_EQ(result.outcome, RepairOutcome::kRepaired);
  const std::vector<uint8_t> file = ReadFile(path);
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  // The list size at offset 340 counts from kAviMoviOffset, so the sum is the end of the last kept
  // chunk. The index lies behind it and is not included.
  EXPECT_EQ(kAviMoviOffset + Le32(file, 340), keptEnd);
  EXPECT_EQ(Le32(file, 44) & kAviHasIndex, kAviHasIndex);
  const std::vector<AviIndexEntry> index = testing::ReadIndex(file);
  uint32_t frames = 0;
  for (const AviIndexEntry& e : index) {
    // Index offsets count from kAviMoviOffset to a chunk's header, so the data ends 8 bytes and
    // e.size further on. Checking this first keeps the id read below within the kept chunks.
    ASSERT_LE(e.offset + kAviMoviOffset + 8 + e.size, keptEnd);
    ASSERT_EQ(Le32(file, e.offset + kAviMoviOffset), e.id);
    // Counts index entries, not chunks: repeats have entries too, so the sum can exceed
    // result.pictures.
    frames += e.id == kVideoChunkId;
  }
  EXPECT_EQ(frames, result.frames);
  EXPECT_EQ(Le32(file, 48), result.frames);
  EXPECT_EQ(RepairMovie(path).outcome, RepairOutcome::kNotUnfinished) << "a repaired movie is finished";
  if (decode && result.pictures > 0) {
    EXPECT_EQ(testing::DecodeComplaints(path), "");
    const std::vector<std::string> streams = testing::ProbeStreams(path);
    ASSERT_FALSE(streams.empty());
    EXPECT_NE(streams[0].find("width=48|height=48"), std::string::npos) << streams[0];
    EXPECT_NE(streams[0].find("nb_frames=" + std::to_string(result.frames)), std::string::npos) << streams[0];
  }
}

// recorded_ is the writer's own file and path_ the damaged copy, kept apart because RepairMovie
// rewrites or removes the file it is given. folder_ must stay first, since both names are built
// from it.
class MovieRepairTest : public ::testing::Test {
 protected:
  testing::ScratchFolder folder_;
  std::string recorded_ = folder_.File("recorded.avi");
  std::string path_ = folder_.File("crashed.avi");
};

TEST_F(MovieRepairTest, CutAnywhereKeepsEveryWholeChunk) {
  const Crash crash = RecordAndCrash(recorded_, 12, true);
  const std::vector<Chunk> chunks = ChunksOf(crash.bytes);
  // The cuts below read chunks[c + 1] with c up to 19, so index 20 must exist.
  ASSERT_GT(chunks.size(), 20u);
  ASSERT_EQ(chunks.back().end, crash.bytes.size());
  // Cut at the end, at chunk boundaries, inside chunk headers and inside data.
  std::vector<size_t> cuts = {crash.bytes.size(), kAviHeaderBytes, kAviHeaderBytes + 5, kAviHeaderBytes + 100};
  // Three cuts for each chosen chunk: right after it, 3 bytes into the next 8-byte header, and one
  // byte short of the next chunk's end. All three must keep the same chunks; for c = 7 these are
  // chunks 0 to 7, with 0, 3 and the size of chunk 8 less one as bytesCut.
  for (size_t c : {0, 1, 2, 7, 19}) {
    cuts.push_back(chunks[c].end);
    cuts.push_back(chunks[c].end + 3);
    cuts.push_back(chunks[c + 1].end - 1);
  }
  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteFile(path_, std::span(crash.bytes).first(cut));
    size_t keptEnd = kAviHeaderBytes;
    uint32_t pictures = 0, sounds = 0;
    // Works out the expected result from the undamaged chunk list, independently of the repair.
    for (const Chunk& chunk : chunks) {
      if (chunk.end > cut) break;
      keptEnd = chunk.end;
      (chunk.picture ? pictures : sounds)++;
    }
    const MovieRepair result = RepairMovie(path_);
    // Whole sound chunks alone do not save a file, so a cut behind some sound but before the first
    // picture's end also lands here.
    if (pictures == 0) {
      // Cut before its first whole picture: no player would take it.
      EXPECT_EQ(result.outcome, RepairOutcome::kNoPicture);
      EXPECT_FALSE(std::filesystem::exists(path_)) << "removed";
      continue;
    }
    EXPECT_EQ(result.pictures, pictures);
    EXPECT_EQ(result.soundChunks, sounds);
    EXPECT_EQ(result.bytesCut, cut - keptEnd);
    // ffmpeg reads a few of them: the whole file, one cut in a header, one in data.
    ExpectWholeMovie(path_, result, keptEnd,
                     cut == crash.bytes.size() || cut == chunks[7].end + 3 || cut == chunks[8].end - 1);
  }
}

TEST_F(MovieRepairTest, WhatFollowsTheLastChunkIsNotBelieved) {
  const Crash crash = RecordAndCrash(recorded_, 6, true);
  const std::vector<Chunk> chunks = ChunksOf(crash.bytes);
  // The array reference accepts only literals of four characters and their terminator. The words
  // are copied in the host's byte order, which gives the file's layout on a little-endian machine.
  auto header = [](const char (&id)[5], uint32_t size) {
    std::vector<uint8_t> bytes(8);
    const uint32_t words[2] = {FourCc(id[0], id[1], id[2], id[3]), size};
    std::memcpy(bytes.data(), words, 8);
    return bytes;
  };
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<uint8_t> noise(3000);
  std::mt19937 random(7);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const std::vector<uint8_t> notJpeg(100, 0x11);
  // Two entries of 16 bytes: the size is right and the chunk fits the file, so only the content of
  // the entries can give it away.
  std::vector<uint8_t> wrongIndex = header("idx1", 32);
  wrongIndex.resize(8 + 32, 0x22);  // entries that name nothing in the file
  struct Tail {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The 100-byte chunks end exactly at the end of the file, so a bounds check alone would keep
  // them. 0xFFFFFFFF rounded up to an even size in 32 bits becomes 0, which would make the chunk
  // look empty.
  const Tail tails[] = {
      {"zeros of a power cut", std::vector<uint8_t>(4096, 0)},
      {"noise", noise},
      {"a picture larger than the file", join(header("00dc", 0x7FFFFFF0), notJpeg)},
      {"a size that wraps", join(header("00dc", 0xFFFFFFFF), notJpeg)},
      {"a picture that is no JPEG", join(header("00dc", 100), notJpeg)},
      {"sound of another length", join(header("01wb", 100), notJpeg)},
      {"another chunk id", join(header("JUNK", 100), notJpeg)},
      {"an index larger than the file", join(header("idx1", 0xFFFFFFF0), notJpeg)},
      {"an index naming other chunks", wrongIndex},
  };
  for (const Tail& tail : tails) {
    SCOPED_TRACE(tail.name);
    WriteFile(path_, join(crash.bytes, tail.bytes));
    const MovieRepair result = RepairMovie(path_);
    EXPECT_EQ(result.pictures + result.soundChunks, chunks.size());
    EXPECT_EQ(result.bytesCut, tail.bytes.size());
    // The addresses pick the first and the last of the nine tails for ffmpeg; a tail added or
    // moved changes what index 8 means.
    ExpectWholeMovie(path_, result, crash.bytes.size(), &tail == &tails[0] || &tail == &tails[8]);
  }
}

TEST_F(MovieRepairTest, RepeatsComeBackFromTheSound) {
  // Twenty pictures 100 ms apart span 1900 ms, and 47 sound buffers of 40 ms are fed in that time.
  // Counting pictures alone would give 20 frames, so the others have to come back as repeats.
  const Crash crash = RecordAndCrash(recorded_, 20, true);
  WriteFile(path_, crash.bytes);
  const MovieRepair result = RepairMovie(path_);
  ExpectWholeMovie(path_, result, crash.bytes.size(), true);
  // The sound written so far bounds the slots from below; the repeats after the last
  // sound chunk are lost.
  EXPECT_LE(result.frames, crash.counters.videoEntries);
  // Pictures are 100 / 40 = 2.5 slots apart, so no more than three slots may be missing at the
  // end.
  EXPECT_GE(result.frames + 3, crash.counters.videoEntries);
  EXPECT_EQ(result.durationMs, result.frames * 40);
  // Compares the whole flag word, where ExpectWholeMovie tests a single flag.
  EXPECT_EQ(Le32(ReadFile(path_), 44), 0x10030u) << "repeats restored";
}

TEST_F(MovieRepairTest, WithoutSoundEachPictureTakesOneSlot) {
  const Crash crash = RecordAndCrash(recorded_, 10, false);
  WriteFile(path_, crash.bytes);
  const MovieRepair result = RepairMovie(path_);
  ExpectWholeMovie(path_, result, crash.bytes.size(), true);
  // The repeats cannot be recovered here: pictures taken over 900 ms come back as ten slots of 40
  // ms.
  EXPECT_EQ(result.frames, 10u);
  EXPECT_EQ(result.pictures, 10u);
  EXPECT_EQ(result.soundChunks, 0u);
  EXPECT_EQ(Le32(ReadFile(path_), 56), 1u) << "one stream";
}

TEST_F(MovieRepairTest, AnIndexWrittenBeforeTheCrashIsKept) {
  // The crash came after the index and before the header: the placeholder is still there.
  const Crash crash = RecordAndCrash(recorded_, 15, true);
  std::vector<uint8_t> bytes = crash.finished;
  // Puts the unfinished header in front of the finished movie's chunks and index.
  std::copy(crash.bytes.begin(), crash.bytes.begin() + kAviHeaderBytes, bytes.begin());
  WriteFile(path_, bytes);
  const MovieRepair result = RepairMovie(path_);
  ASSERT_EQ(result.outcome, RepairOutcome::kRepaired);
  EXPECT_EQ(result.frames, crash.counters.videoEntries) << "the repeats of the writer's own index";
  // Equal bytes mean that every header field was rebuilt as Close writes it, which is stricter
  // than ExpectWholeMovie.
  EXPECT_EQ(ReadFile(path_), crash.finished) << "the same file as a movie closed properly";
}

TEST_F(MovieRepairTest, AZeroPlaceholderTakesSizeFromThePictureAndIntervalFromTheSound) {
  // An interval of 332 ms instead of the usual 40 shows that the value is derived and not a
  // default: 1000 / 332 shortens to the 250/83 expected below.
  const Crash crash = RecordAndCrash(recorded_, 8, true, 332);
  std::vector<uint8_t> bytes = crash.bytes;
  std::fill(bytes.begin(), bytes.begin() + kAviHeaderBytes, uint8_t{0});
  WriteFile(path_, bytes);
  const MovieRepair result = RepairMovie(path_);
  ExpectWholeMovie(path_, result, bytes.size(), true);
  const std::vector<std::string> streams = testing::ProbeStreams(path_);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_NE(streams[0].find("r_frame_rate=250/83"), std::string::npos) << streams[0];
}

TEST_F(MovieRepairTest, OnlyUnfinishedMoviesAreTouched) {
  const Crash crash = RecordAndCrash(recorded_, 3, true);
  std::vector<uint8_t> wave = crash.bytes;
  // Changes only the form type at offset 8; the RIFF id and everything after the type stay those
  // of an unfinished movie.
  std::memcpy(&wave[8], "WAVE", 4);
  const std::string text = "not a movie at all";
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } others[] = {
      {"finished", crash.finished},
      {"shorter than a header", std::vector<uint8_t>(crash.bytes.begin(), crash.bytes.begin() + 300)},
      {"another RIFF file", wave},
      {"text", std::vector<uint8_t>(text.begin(), text.end())},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    WriteFile(path_, other.bytes);
    EXPECT_EQ(RepairMovie(path_).outcome, RepairOutcome::kNotUnfinished);
    EXPECT_EQ(ReadFile(path_), other.bytes);
  }
  EXPECT_EQ(RepairMovie(folder_.File("missing.avi")).outcome, RepairOutcome::kFailed);
}

TEST_F(MovieRepairTest, AMovieBeingRecordedIsLeftAlone) {
  testing::FedSoundInput input;
  SoundCapture capture(input);
  AviWriter writer(capture);
  writer.SetFrameInterval(40);
  ASSERT_TRUE(writer.Open(path_, kSide, kSide, false));
  const std::vector<uint8_t> picture = testing::GreyJpeg(kSide, kSide, 100);
  ASSERT_TRUE(writer.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), 0}, false));
  const std::vector<uint8_t> before = ReadFile(path_);
  // Writer and repair share one process here, so a mark that only other processes can notice would
  // not be enough.
  EXPECT_EQ(RepairMovie(path_).outcome, RepairOutcome::kInUse);
  EXPECT_EQ(ReadFile(path_), before);
  writer.Close();
}

TEST_F(MovieRepairTest, KilledWhileRecording) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that failed
    testing::FedSoundInput input;
    SoundCapture capture(input);
    AviWriter writer(capture);
    writer.SetFrameInterval(40);
    // _exit skips destructors and exit handlers, so the child never runs the cleanup of the
    // fixture or of the test program it was forked from.
    if (!writer.Open(path_, kSide, kSide, true)) _exit(2);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(testing::GreyJpeg(kSide, kSide, static_cast<uint8_t>(50 * i)));
    for (uint32_t i = 0; i < 100000; ++i) {
      input.FeedNumbered(1);
      const std::vector<uint8_t>& previous = pictures[(i + 3) % 4];
      const std::vector<uint8_t>& picture = pictures[i % 4];
      writer.AddFrame({previous.data(), static_cast<uint32_t>(previous.size()), 40 * i}, true);
      writer.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), 40 * i}, false);
      usleep(100);
    }
    _exit(3);  // not killed in time: the test fails below
  }
  // Kill it once it has written a good part of a movie.
  struct stat info {};
  // stat fails until the child has created the file, which counts as not ready yet. The wait ends
  // at 60000 bytes or after about ten seconds.
  for (int wait = 0; wait < 1000 && (stat(path_.c_str(), &info) != 0 || info.st_size < 60000); ++wait) usleep(10000);
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, since a movie still held by its writer would be reported
  // as in use.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before it was killed";
  const MovieRepair result = RepairMovie(path_);
  ASSERT_EQ(result.outcome, RepairOutcome::kRepaired);
  EXPECT_GT(result.pictures, 20u);
  // The child feeds one buffer before each picture, so the sound may lag by one chunk at most.
  EXPECT_GE(result.soundChunks + 1, result.pictures);
  // Nobody knows where the kill struck, so the kept end is taken from the repaired header and the
  // index is checked against it.
  ExpectWholeMovie(path_, result, kAviMoviOffset + Le32(ReadFile(path_), 340), true);
}

TEST_F(MovieRepairTest, RandomDamageNeverMisleadsTheRepair) {
  const Crash crash = RecordAndCrash(recorded_, 8, true);
  std::mt19937 random(2024);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = crash.bytes;
    // The new size runs from the bare header to 199 bytes beyond the recording, so a round either
    // cuts the movie or extends it with 0xEE. The header itself is never damaged, which is why
    // only two outcomes are accepted.
    bytes.resize(kAviHeaderBytes + random() % (bytes.size() - kAviHeaderBytes + 200), 0xEE);
    const int flips = static_cast<int>(random() % 8);
    for (int f = 0; f < flips; ++f) {
      bytes[kAviHeaderBytes + random() % (bytes.size() - kAviHeaderBytes)] = static_cast<uint8_t>(random());
    }
    WriteFile(path_, bytes);
    const MovieRepair result = RepairMovie(path_);
    if (result.outcome == RepairOutcome::kNoPicture) {
      ASSERT_FALSE(std::filesystem::exists(path_)) << "round " << round;
      continue;
    }
    ASSERT_EQ(result.outcome, RepairOutcome::kRepaired) << "round " << round;
    const std::vector<uint8_t> file = ReadFile(path_);
    // The repair may add no more than an index: an 8-byte chunk header and 16 bytes for each
    // entry, repeats included.
    ASSERT_LE(file.size(), bytes.size() + 8 + 16 * (result.frames + result.soundChunks)) << "round " << round;
    const size_t keptEnd = kAviMoviOffset + Le32(file, 340);
    for (const AviIndexEntry& e : testing::ReadIndex(file)) {
      ASSERT_LE(e.offset + kAviMoviOffset + 8 + e.size, keptEnd) << "round " << round;
      ASSERT_EQ(Le32(file, e.offset + kAviMoviOffset), e.id) << "round " << round;
    }
  }
}

TEST_F(MovieRepairTest, AFolderScanRepairsOnlyUnfinishedMovies) {
  const Crash crash = RecordAndCrash(recorded_, 4, true);
  WriteFile(folder_.File("a.avi"), crash.bytes);
  WriteFile(folder_.File("b.AVI"), crash.bytes);
  WriteFile(folder_.File("c.avi"), crash.finished);
  WriteFile(folder_.File("d.txt"), crash.bytes);
  WriteFile(folder_.File("e.avi"), std::span(crash.bytes).first(kAviHeaderBytes + 20));
  std::vector<FolderRepair> repaired = RepairMoviesIn(folder_.File(""));
  // The order of a folder listing is not fixed, and the checks below go by position.
  std::sort(repaired.begin(), repaired.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
  ASSERT_EQ(repaired.size(), 3u);
  EXPECT_EQ(repaired[0].path, folder_.File("a.avi"));
  EXPECT_EQ(repaired[1].path, folder_.File("b.AVI"));
  EXPECT_EQ(repaired[2].result.outcome, RepairOutcome::kNoPicture);
  EXPECT_EQ(DescribeRepair("e.avi", repaired[2].result), "e.avi: holds no whole picture, removed");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("e.avi")));
  // Four pictures span 300 ms, so the duration stays below a second and its tenths are one digit:
  // 320 ms gives 0.3.
  EXPECT_EQ(DescribeRepair("a.avi", repaired[0].result),
            "a.avi: repaired, " + std::to_string(repaired[0].result.frames) + " frames, " +
                std::to_string(repaired[0].result.soundChunks) + " sound chunks, 0." +
                std::to_string(repaired[0].result.durationMs / 100) + " s");
  EXPECT_EQ(ReadFile(folder_.File("d.txt")), crash.bytes);
  EXPECT_TRUE(RepairMoviesIn(folder_.File("")).empty()) << "all finished now";
}

}  // namespace
}  // namespace vizora

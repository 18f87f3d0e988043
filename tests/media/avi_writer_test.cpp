// The movie writer against the file layout, its time line of frame slots, the
// sound interleaving, pausing, the size limit and the sound capture's ring; the
// movies are read back by ffprobe and ffmpeg.
#include "media/avi_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <vector>
#include <ostream>

#include "tests/media/movie_test_support.h"

namespace vizora {
namespace {

using testing::FedSoundInput;
using testing::Le16;
using testing::Le32;
using testing::NumberedPicture;
using testing::ReadFile;
using testing::ReadIndex;

// The fixture drives one writer over a fake sound input. Member order matters, because path_ is
// built from folder_, sound_ refers to input_, and writer_ refers to both sound_ and progress_.
// C++ constructs members in declaration order and destroys them in reverse, so the writer goes
// first and the folder last.
class MovieRecording : public ::testing::Test {
 protected:
  // One camera frame as the frame consumer hands it in: the time line first moves on
  // with the previous picture, then the new one is added.
  bool Deliver(const std::vector<uint8_t>& picture, uint32_t tick, bool changed = true) {
    // Before the first picture previous_ is empty, so the writer must accept a previous frame of
    // size 0. Both calls carry the same tick.
    const MovieFrame previous{previous_.data(), static_cast<uint32_t>(previous_.size()), tick, changed};
    if (!writer_.AddFrame(previous, true)) return false;
    // Replaced even when changed is false, so the next delivery hands in this picture as the
    // previous one whether or not it was written. A refusal one line above leaves previous_ as it
    // was.
    previous_ = picture;
    return writer_.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), tick, changed}, false);
  }
  bool DeliverNumbered(uint32_t number, uint32_t tick, uint32_t size = 200) {
    // Remembers the arrival by picture number, so that MovieTiming can compare the slot a picture
    // landed in with the time it came.
    arrivals_[number] = tick;
    return Deliver(NumberedPicture(number, size), tick);
  }
  // Records pictures numbered 0.. at the given ticks, with one sound buffer fed per
  // interval that has passed.
  void RecordAt(const std::vector<uint32_t>& ticks, bool sound) {
    // A failed ASSERT returns from this helper only, so the calling test goes on and its later
    // checks on the file fail as well.
    ASSERT_TRUE(writer_.Open(path_, 32, 16, sound));
    uint32_t fedUntil = ticks.front();
    for (uint32_t i = 0; i < ticks.size(); ++i) {
      if (sound) {
        // The remainder is carried over. With 40 ms slots and ticks 100 ms apart, the second
        // picture feeds two buffers and leaves 20 ms, and the third then sees 120 ms and feeds
        // three. The unsigned difference also stays right when the tick counter wraps.
        for (; ticks[i] - fedUntil >= interval_; fedUntil += interval_) input_.FeedNumbered(1);
      }
      ASSERT_TRUE(DeliverNumbered(i, ticks[i]));
    }
    writer_.Close();
  }

  testing::ScratchFolder folder_;
  std::string path_ = folder_.File("movie.avi");
  FedSoundInput input_;
  SoundCapture sound_{input_};
  VideoProgress progress_;
  AviWriter writer_{sound_, &progress_};
  uint32_t interval_ = 40;
  std::vector<uint8_t> previous_;
  std::map<uint32_t, uint32_t> arrivals_;  // picture number -> tick

  // Fixtures that override SetUp replace this call, so they must set the interval on the writer
  // themselves, and keep interval_ equal to it because RecordAt feeds sound by it.
  void SetUp() override { writer_.SetFrameInterval(interval_); }
};

// The sum is unsigned and wraps on purpose in one case: from 0xFFFFFF00 in steps of 100, the
// fourth tick is 44.
std::vector<uint32_t> Ticks(uint32_t start, uint32_t step, int count) {
  std::vector<uint32_t> ticks(count);
  for (int i = 0; i < count; ++i) ticks[i] = start + step * i;
  return ticks;
}

TEST_F(MovieRecording, HeaderFieldsWithAndWithoutSound) {
  struct Field {
    uint32_t offset;
    uint32_t value;
    int bytes = 4;
  };
  // Taking an array of exactly five characters, four and the terminator, makes a tag of the wrong
  // length a compile error.
  auto tag = [](const char (&t)[5]) { return FourCc(t[0], t[1], t[2], t[3]); };
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "without sound");
    // Both rounds use the same fixture and path. Without this, the silent movie's last picture
    // would be handed to the second movie as its previous one.
    previous_.clear();
    RecordAt(Ticks(5000, 100, 6), sound);  // 100 ms apart at 40 ms slots: repeats
    const std::vector<uint8_t> file = ReadFile(path_);
    const std::vector<AviIndexEntry> index = ReadIndex(file);
    ASSERT_FALSE(index.empty());
    // Counts index entries, not stored pictures: a repeat has an entry of its own, so this is the
    // number of slots and must match the frame counts in the header.
    const uint32_t frames = static_cast<uint32_t>(
        std::count_if(index.begin(), index.end(), [](const AviIndexEntry& e) { return e.id == kVideoChunkId; }));
    uint32_t soundBytes = 0;
    for (const AviIndexEntry& e : index) soundBytes += e.id == kSoundChunkId ? e.size : 0;
    // The index is the last thing in the file, 8 bytes of chunk header and 16 bytes per entry, so
    // the end of the movi list is found by counting back from the end.
    const uint32_t moviEnd = static_cast<uint32_t>(file.size()) - 8 - 16 * static_cast<uint32_t>(index.size());
    EXPECT_EQ(frames, writer_.counters().slotsTotal);
    EXPECT_EQ(soundBytes > 0, sound);

    // Sizes leave out the 8 bytes of tag and size in front of them. Without sound the header list
    // starts at 20 and is 192 long, ending at 212. The sound stream's list adds 8 + 92 bytes,
    // which gives 292 and an end at 312.
    std::vector<Field> fields = {
        {0, tag("RIFF")}, {4, static_cast<uint32_t>(file.size()) - 8}, {8, tag("AVI ")}, {12, tag("LIST")},
        {16, sound ? 292u : 192u}, {20, tag("hdrl")}, {24, tag("avih")}, {28, 56}, {32, 40000}, {36, 10000000},
        {40, 0}, {44, 0x10030}, {48, frames}, {52, 0}, {56, sound ? 2u : 1u}, {60, 0}, {64, 32}, {68, 16},
        {88, tag("LIST")}, {92, 116}, {96, tag("strl")}, {100, tag("strh")}, {104, 56}, {108, tag("vids")},
        {112, tag("mjpg")}, {116, 0}, {124, 0}, {128, 40000}, {132, 1000000}, {136, 0}, {140, frames}, {144, 0},
        {148, 0xFFFFFFFF}, {152, 0}, {164, tag("strf")}, {168, 40}, {172, 40}, {176, 32}, {180, 16}, {184, 1, 2},
        {186, 24, 2}, {188, tag("MJPG")}, {192, 32 * 16}, {336, tag("LIST")}, {340, moviEnd - 344},
        {344, tag("movi")}, {moviEnd, tag("idx1")}, {moviEnd + 4, 16 * static_cast<uint32_t>(index.size())}};
    if (sound) {
      // The stream length at 264 counts samples of two bytes, hence half the sound bytes. The JUNK
      // chunk shrinks from 116 to 16 bytes to make up for the sound header: 312 + 8 + 16 and 212 +
      // 8 + 116 both end at 336, so the movi list starts at the same place in either kind of
      // movie.
      fields.insert(fields.end(),
                    {{212, tag("LIST")}, {216, 92}, {220, tag("strl")}, {224, tag("strh")}, {228, 56},
                     {232, tag("auds")}, {236, 0}, {252, 2}, {256, 16000}, {264, soundBytes / 2}, {272, 0xFFFFFFFF},
                     {276, 2}, {288, tag("strf")}, {292, 16}, {296, 1, 2}, {298, 1, 2}, {300, 8000}, {304, 16000},
                     {308, 2, 2}, {310, 16, 2}, {312, tag("JUNK")}, {316, 16}});
    } else {
      fields.insert(fields.end(), {{212, tag("JUNK")}, {216, 116}});
      EXPECT_TRUE(std::all_of(file.begin() + 220, file.begin() + 336, [](uint8_t b) { return b == 0; }));
    }
    for (const Field& f : fields) {
      // Two-byte fields need their own read, since a four-byte read at 184 would take in the
      // neighbouring field at 186 too.
      const uint32_t actual = f.bytes == 2 ? Le16(file, f.offset) : Le32(file, f.offset);
      EXPECT_EQ(actual, f.value) << "offset " << f.offset;
    }
    // Index offsets count from the movi tag at 344, not from the start of the file, so 4 means
    // file position 348.
    EXPECT_EQ(index.front().offset, 4u) << "the first chunk sits right behind the movi tag";
    EXPECT_EQ(index.front().id, kVideoChunkId);
    EXPECT_EQ(index.front().flags, kAviKeyFrame);
  }
}

TEST_F(MovieRecording, OddPicturesArePaddedToEvenChunks) {
  ASSERT_TRUE(writer_.Open(path_, 32, 16, false));
  ASSERT_TRUE(DeliverNumbered(0, 1000, 101));
  ASSERT_TRUE(DeliverNumbered(1, 1040, 100));
  writer_.Close();
  const std::vector<uint8_t> file = ReadFile(path_);
  const std::vector<AviIndexEntry> index = ReadIndex(file);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(Le32(file, 348 + 4), 101u) << "the chunk header keeps the odd size";
  EXPECT_EQ(file[348 + 8 + 101], 0) << "pad byte";
  // The index holds the padded size while the chunk header holds the exact one. Code that needs
  // the picture's true length must read it from the chunk header.
  EXPECT_EQ(index[0].size, 102u);
  // The first chunk takes 8 bytes of header, 101 of picture and 1 of padding, so the second starts
  // at 4 + 8 + 102 = 114 from the movi tag.
  EXPECT_EQ(index[1].offset, 4u + 8 + 102);
  EXPECT_EQ(Le32(file, 348 + 8 + 102), kVideoChunkId);
  EXPECT_EQ(Le32(file, 44), 0x10010u) << "no repeats: the index is not a must";
}

// The time line over frame rates the camera really has: each slot must show the
// picture that was current at its time, give or take the writer's look-ahead.
struct TimingCase {
  const char* name;
  uint32_t interval;
  std::vector<uint32_t> ticks;
  int pictures;  // expected picture chunks; -1: not fixed
  bool repeats;
};
void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

// A repeatable jitter: the steps are 25, 31, 37 ms and so on, all between 25 and 55. Since 37 and
// 31 share no factor, 31 steps in a row use each remainder once and average exactly 40 ms, the
// slot length.
std::vector<uint32_t> Jittered(int count) {
  std::vector<uint32_t> ticks;
  uint32_t t = 7000;
  for (int i = 0; i < count; ++i, t += 25 + (i * 37) % 31) ticks.push_back(t);
  return ticks;
}

// The ticks run from 100 to 460, then from 1460 to 1820. The 20 pictures therefore span 1760 ms,
// or about 44 slots, and the rest must be repeats.
std::vector<uint32_t> WithStall() {
  std::vector<uint32_t> ticks = Ticks(100, 40, 10);
  const std::vector<uint32_t> after = Ticks(ticks.back() + 1000, 40, 10);  // one write blocked for a second
  ticks.insert(ticks.end(), after.begin(), after.end());
  return ticks;
}

// Sets the interval from the parameter before the test body opens the movie, in place of the base
// fixture's 40 ms.
class MovieTiming : public MovieRecording, public ::testing::WithParamInterface<TimingCase> {
  void SetUp() override {
    interval_ = GetParam().interval;
    writer_.SetFrameInterval(interval_);
  }
};

TEST_P(MovieTiming, SlotsFollowTheRealTime) {
  const TimingCase& c = GetParam();
  ASSERT_TRUE(writer_.Open(path_, 32, 16, true));
  uint32_t fedUntil = c.ticks.front();
  for (uint32_t i = 0; i < c.ticks.size(); ++i) {
    for (; c.ticks[i] - fedUntil >= c.interval; fedUntil += c.interval) input_.FeedNumbered(1);
    const AviWriter::Counters before = writer_.counters();
    ASSERT_TRUE(DeliverNumbered(i, c.ticks[i]));
    const AviWriter::Counters after = writer_.counters();
    // Picks the cases with ticks 100 ms apart, the one across the tick wrap included. An arrival
    // then covers 2.5 slots, so it must add two or three entries; the first is left out because no
    // time has passed before it.
    if (c.interval == 40 && c.ticks.size() > 1 && c.ticks[1] - c.ticks[0] == 100 && i > 0) {
      // A camera at 10 frames per second: each arrival, one new picture and one or two repeats.
      EXPECT_GE(after.videoEntries - before.videoEntries, 2u);
      EXPECT_LE(after.videoEntries - before.videoEntries, 3u);
    }
  }
  writer_.Close();

  const std::vector<uint8_t> file = ReadFile(path_);
  const std::vector<AviIndexEntry> index = ReadIndex(file);
  std::vector<uint32_t> shown;  // picture number per slot
  std::map<uint32_t, int> written;
  int soundSoFar = 0;
  for (const AviIndexEntry& e : index) {
    if (e.id == kVideoChunkId) {
      shown.push_back(testing::PictureNumber(file, e));
      // Keyed by offset, so repeats that point at the same chunk count as one stored picture,
      // while shown gets an element for each slot.
      written[e.offset]++;
    } else {
      ++soundSoFar;
      EXPECT_LE(soundSoFar, static_cast<int>(shown.size())) << "sound ran ahead of the picture";
      // Skips the 8-byte chunk header and reads the first sample, which carries the number of the
      // fed buffer. Numbers start at 0, so the first sound chunk must hold 0.
      EXPECT_EQ(Le16(file, e.offset + kAviMoviOffset + 8), soundSoFar - 1) << "sound out of order";
    }
  }
  const int pictures = static_cast<int>(written.size());
  if (c.pictures >= 0) {
    EXPECT_EQ(pictures, c.pictures);
  }
  EXPECT_EQ(c.repeats, shown.size() > written.size());
  // The two values differ in the 0x20 bit, which says the index must be used. A repeat exists only
  // as a second index entry for the same chunk, so a reader that walks the chunks alone would miss
  // it.
  EXPECT_EQ(Le32(file, 44), c.repeats ? 0x10030u : 0x10010u);

  // The movie lasts as long as the recording, within two slots.
  const double lasted = c.ticks.back() - c.ticks.front() + c.interval;
  // For 30 pictures 100 ms apart this expects 2900 + 40 = 2940 ms, which is 73.5 slots, so two
  // slots either way allow for the rounding.
  EXPECT_NEAR(static_cast<double>(shown.size() * c.interval), lasted, 2.0 * c.interval);
  // Each slot shows a picture that was current within two slots of its time. The
  // writer looks ahead: a new picture takes the slots from about three quarters of
  // the gap before it, so after a long gap it comes early by that much.
  const uint32_t start = c.ticks.front();
  // Subtracts as 32-bit unsigned and widens afterwards. Across the wrap, tick 44 with start
  // 0xFFFFFF00 gives 300; widening first would give a large negative time.
  auto since = [start](uint32_t tick) { return static_cast<int64_t>(tick - start); };
  for (size_t slot = 0; slot < shown.size(); ++slot) {
    if (slot > 0) {
      ASSERT_GE(shown[slot], shown[slot - 1]) << "pictures out of order at slot " << slot;
    }
    const auto time = static_cast<int64_t>(slot * c.interval);
    const int64_t arrived = since(arrivals_[shown[slot]]);
    // The last picture has no successor and cannot go stale, so its replacement time is set out of
    // reach. The first picture likewise has no gap before it.
    const int64_t next = shown[slot] + 1 < c.ticks.size() ? since(c.ticks[shown[slot] + 1]) : INT64_MAX;
    const int64_t gap = shown[slot] > 0 ? arrived - since(c.ticks[shown[slot] - 1]) : 0;
    // After the stall the gap is 1000 ms, so the next picture may show up to 80 + 750 = 830 ms
    // before it arrived. At a steady 40 ms the allowance is 80 + 30 ms.
    EXPECT_LE(arrived, time + 2 * c.interval + 3 * gap / 4) << "slot " << slot << " shows a picture from its future";
    // The times are signed 64-bit, so the bound for the first slots may go below zero: for slot 0
    // at 40 ms it is -80.
    EXPECT_GT(next, time - 2 * c.interval) << "slot " << slot << " shows a stale picture";
  }
  EXPECT_EQ(progress_.framesWritten.load(), shown.size()) << "the overlay's recorded time";
}

// At 10 ms four arrivals share a slot, so 200 ticks leave 50 pictures and no repeats. Where the
// count depends on how arrivals fall into slots, -1 leaves it open and only the timing is checked.
INSTANTIATE_TEST_SUITE_P(
    Cameras, MovieTiming,
    ::testing::Values(TimingCase{"every40msAt40", 40, Ticks(1000, 40, 50), 50, false},
                      TimingCase{"every100msAt40", 40, Ticks(1000, 100, 30), 30, true},
                      TimingCase{"every10msAt40", 40, Ticks(1000, 10, 200), 50, false},
                      TimingCase{"jitteredAt40", 40, Jittered(120), -1, true},
                      TimingCase{"stalledWriteAt40", 40, WithStall(), 20, true},
                      TimingCase{"every500msAt332", 332, Ticks(1000, 500, 30), -1, true},
                      TimingCase{"acrossTheTickWrap", 40, Ticks(0xFFFFFF00u, 100, 10), 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MovieRecording, UnchangedScreensAndEmptyPicturesRepeatTheLastPicture) {
  ASSERT_TRUE(writer_.Open(path_, 32, 16, false));
  ASSERT_TRUE(DeliverNumbered(0, 1000));
  ASSERT_TRUE(Deliver(NumberedPicture(1, 200), 1040, /*changed=*/false));
  // The empty picture is marked as changed, so here it is the missing data, not the flag, that
  // must make the writer repeat.
  ASSERT_TRUE(Deliver({}, 1080));
  writer_.Close();
  const std::vector<uint8_t> file = ReadFile(path_);
  const std::vector<AviIndexEntry> index = ReadIndex(file);
  ASSERT_EQ(index.size(), 3u);
  for (const AviIndexEntry& e : index) EXPECT_EQ(e.offset, 4u) << "all three slots show the first picture";
}

TEST_F(MovieRecording, ClockGoingBackAddsNoSlots) {
  ASSERT_TRUE(writer_.Open(path_, 32, 16, false));
  ASSERT_TRUE(DeliverNumbered(0, 100000));
  ASSERT_TRUE(DeliverNumbered(1, 100040));
  // The step back is 5040 ms. Taken as unsigned elapsed time it would be nearly 2^32 ms, over a
  // hundred million slots of 40 ms, so the bound of one entry per delivery catches a writer that
  // fills that gap.
  ASSERT_TRUE(DeliverNumbered(2, 95000));
  EXPECT_LE(writer_.counters().videoEntries, 3u);
  writer_.Close();
}

TEST_F(MovieRecording, ContinueRecordAddsNoRepeatsForThePause) {
  ASSERT_TRUE(writer_.Open(path_, 32, 16, true));
  uint32_t t = 1000;
  for (int i = 0; i < 10; ++i, t += 40) {
    input_.FeedNumbered(1);
    ASSERT_TRUE(DeliverNumbered(i, t));
  }
  // Two seconds paused: frames still arrive, only the sound is looked after.
  for (int i = 0; i < 50; ++i, t += 40) {
    input_.FeedNumbered(1);
    ASSERT_TRUE(writer_.KeepSoundWhilePaused());
  }
  // Must come before the first delivery after the pause. The last picture came at 1360 and the
  // next comes at 3400, so without a new time base the 2040 ms between them would become some 51
  // slots.
  writer_.RestartTimeBase();
  for (int i = 10; i < 20; ++i, t += 40) {
    input_.FeedNumbered(1);
    ASSERT_TRUE(DeliverNumbered(i, t));
  }
  writer_.Close();
  const std::vector<uint8_t> file = ReadFile(path_);
  const std::vector<AviIndexEntry> index = ReadIndex(file);
  int video = 0, sound = 0;
  for (const AviIndexEntry& e : index) {
    if (e.id == kVideoChunkId) {
      ++video;
    } else {
      ++sound;
      EXPECT_LE(sound, video) << "sound ahead of the picture";
    }
  }
  // Twenty pictures 40 ms apart were delivered in the two parts together, and one slot either way
  // is allowed where they join.
  EXPECT_LE(video, 21) << "the pause must not be filled with repeats";
  EXPECT_GE(video, 19);
  EXPECT_GE(sound, video - 3) << "sound recorded while paused was dropped, not the sound of the resumed part";
}

TEST_F(MovieRecording, SoundHeldBackCatchesUpThreeChunksAtATime) {
  ASSERT_TRUE(writer_.Open(path_, 32, 16, true));
  ASSERT_TRUE(DeliverNumbered(0, 1000));
  input_.FeedNumbered(12);  // the device delivered late, all at once
  // Seven deliveries make seven slots, and sound may not run ahead of the picture. Seven of the
  // twelve waiting buffers are therefore written and five are left out.
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(DeliverNumbered(i, 1000 + 40 * i));
  writer_.Close();
  const std::vector<AviIndexEntry> index = ReadIndex(ReadFile(path_));
  int run = 0, longest = 0, sound = 0;
  for (const AviIndexEntry& e : index) {
    // A picture entry resets the run, so longest is the largest number of sound chunks between two
    // pictures.
    run = e.id == kSoundChunkId ? run + 1 : 0;
    sound += e.id == kSoundChunkId;
    longest = std::max(longest, run);
  }
  EXPECT_EQ(sound, 7) << "one chunk per slot, no more";
  EXPECT_LE(longest, 3);
}

// The independent reader: one Motion-JPEG stream of the configured size at
// 1000/interval frames per second, one 8000 Hz 16-bit mono PCM stream when there is
// sound, no complaint from the decoder, and each slot shows the expected picture.
struct ReaderCase {
  // The rate is 1000/interval in lowest terms, as ffprobe prints it: 332 ms gives 250/83.
  uint32_t interval;
  bool sound;
  const char* rate;
};
void PrintTo(const ReaderCase& c, std::ostream* out) {
  *out << c.interval << " ms" << (c.sound ? " with sound" : ", silent");
}

class MovieReader : public MovieRecording, public ::testing::WithParamInterface<ReaderCase> {
  void SetUp() override {
    interval_ = GetParam().interval;
    writer_.SetFrameInterval(interval_);
  }
};

TEST_P(MovieReader, FfmpegReadsTheMovie) {
  const ReaderCase& c = GetParam();
  constexpr int kWidth = 48, kHeight = 32;
  ASSERT_TRUE(writer_.Open(path_, kWidth, kHeight, c.sound));
  // Finds the grey level again from the stored bytes, which works because each of the twelve
  // pictures has its own level, from 30 to 195.
  std::map<std::string, int> lumaOf;  // picture bytes -> luma
  uint32_t fedUntil = 2000;
  for (int i = 0; i < 12; ++i) {
    // Pictures come 2.5 slots apart, 100 ms at 40 ms slots, so that every rate in the list has
    // repeats for the reader to deal with.
    const uint32_t tick = 2000 + i * c.interval * 5 / 2;  // a camera slower than the slots
    for (; c.sound && tick - fedUntil >= c.interval; fedUntil += c.interval) input_.FeedNumbered(1);
    const auto luma = static_cast<uint8_t>(30 + 15 * i);
    const std::vector<uint8_t> picture = testing::GreyJpeg(kWidth, kHeight, luma);
    lumaOf[std::string(picture.begin(), picture.end())] = luma;
    ASSERT_TRUE(Deliver(picture, tick));
  }
  writer_.Close();

  // What the writer's own index says: the picture data of each slot.
  const std::vector<uint8_t> file = ReadFile(path_);
  std::vector<int64_t> dataOfSlot;
  std::map<int64_t, int> lumaAt;
  for (const AviIndexEntry& e : ReadIndex(file)) {
    if (e.id != kVideoChunkId) continue;
    const size_t data = e.offset + kAviMoviOffset + 8;
    dataOfSlot.push_back(static_cast<int64_t>(data));
    // The length comes from the chunk header, 4 bytes before the data, because the index size
    // includes the pad byte. With that byte the key would not match, and the map would quietly
    // return 0.
    lumaAt[static_cast<int64_t>(data)] =
        lumaOf[std::string(file.begin() + data, file.begin() + data + Le32(file, data - 4))];
  }

  const std::vector<std::string> streams = testing::ProbeStreams(path_);
  ASSERT_EQ(streams.size(), c.sound ? 2u : 1u);
  EXPECT_EQ(streams[0], std::string("codec_name=mjpeg|codec_type=video|width=48|height=32|r_frame_rate=") + c.rate +
                            "|nb_frames=" + std::to_string(dataOfSlot.size()));
  if (c.sound) {
    EXPECT_EQ(streams[1], "codec_name=pcm_s16le|codec_type=audio|sample_fmt=s16|sample_rate=8000|channels=1|"
                          "r_frame_rate=0/0|nb_frames=" + std::to_string(writer_.counters().soundBytes / 2));
  }
  EXPECT_EQ(testing::DecodeComplaints(path_), "");
  // ffmpeg's reader times each picture by its place among the index's picture
  // entries (a repeat is a gap, or the same data again): each must start in its slot.
  const std::vector<testing::Packet> packets = testing::VideoPackets(path_);
  std::vector<int> expected;
  int64_t slotsCovered = 0;
  for (const testing::Packet& packet : packets) {
    ASSERT_LT(packet.slot, static_cast<int64_t>(dataOfSlot.size()));
    EXPECT_EQ(packet.position, dataOfSlot[packet.slot]) << "slot " << packet.slot;
    // Slots passed over between two packets must point at the data of the slot before them. With
    // packets in slots 0 and 3, slots 1 and 2 have to repeat slot 0; different data there means
    // the reader skipped a picture.
    for (; slotsCovered < packet.slot; ++slotsCovered) {
      EXPECT_EQ(dataOfSlot[slotsCovered], dataOfSlot[slotsCovered - 1]) << "a picture of slot " << slotsCovered
                                                                         << " was not read";
    }
    slotsCovered = packet.slot + 1;
    // One level per packet rather than per slot, because the decoder returns a picture for each
    // packet it reads.
    expected.push_back(lumaAt[packet.position]);
  }
  const std::vector<int> decoded = testing::DecodedLuma(path_, kWidth, kHeight);
  ASSERT_EQ(decoded.size(), expected.size());
  // JPEG is lossy, so the decoded level may be off by a little.
  for (size_t i = 0; i < decoded.size(); ++i) EXPECT_NEAR(decoded[i], expected[i], 2) << "picture " << i;
  if (c.sound) {
    const std::vector<int16_t> samples = testing::DecodedSound(path_);
    // At 8000 Hz a millisecond is 8 samples, so a 40 ms chunk holds 320. Each sample carries its
    // buffer's number: samples 0 to 319 are 0, the next 320 are 1, and a lost or doubled buffer
    // shifts everything after it.
    ASSERT_EQ(samples.size(), writer_.counters().soundChunks * c.interval * 8);
    for (size_t s = 0; s < samples.size(); ++s) {
      ASSERT_EQ(samples[s], static_cast<int16_t>(s / (c.interval * 8))) << "sample " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, MovieReader,
                         ::testing::Values(ReaderCase{40, true, "25/1"}, ReaderCase{40, false, "25/1"},
                                           ReaderCase{332, true, "250/83"}, ReaderCase{1000, true, "1/1"}),
                         [](const auto& info) {
                           return std::to_string(info.param.interval) + (info.param.sound ? "msSound" : "msSilent");
                         });

TEST_F(MovieRecording, FileLimitEndsTheMovieAtTheLastCompleteChunk) {
  constexpr uint32_t kLimit = 20000;
  // A writer of its own, since the limit is given at construction. Deliver works on writer_, so
  // the loop below makes the same pair of calls by hand.
  AviWriter limited(sound_, nullptr, kLimit);
  limited.SetFrameInterval(40);
  ASSERT_TRUE(limited.Open(path_, 32, 16, true));
  uint32_t tick = 1000;
  bool refused = false;
  int delivered = 0;
  // The bound only stops a writer that does not refuse: 100 pictures of 1001 bytes are far beyond
  // the 20000 allowed.
  for (; delivered < 100 && !refused; ++delivered, tick += 100) {
    input_.FeedNumbered(3);
    // The odd size gives each stored picture a pad byte, which makes the estimate at the end
    // differ from the real file size.
    const std::vector<uint8_t> picture = NumberedPicture(delivered, 1001);
    refused = !limited.AddFrame({previous_.data(), static_cast<uint32_t>(previous_.size()), tick}, true) ||
              !limited.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), tick}, false);
    previous_ = picture;
  }
  ASSERT_TRUE(refused) << "the limit was never reached";
  // Read before Close, so that it is the figure as it stood when the writer refused.
  const uint32_t estimate = limited.movieBytes();
  limited.Close();
  const std::vector<uint8_t> file = ReadFile(path_);
  EXPECT_LE(file.size(), kLimit);
  const std::vector<AviIndexEntry> index = ReadIndex(file);
  ASSERT_FALSE(index.empty());
  for (const AviIndexEntry& e : index) {
    // Each chunk, header and padding included, must end before the index, which takes 8 + 16 bytes
    // per entry at the end of the file.
    ASSERT_LE(e.offset + kAviMoviOffset + 8 + e.size, file.size() - 8 - 16 * index.size());
    EXPECT_EQ(Le32(file, e.offset + kAviMoviOffset), e.id);
  }
  // The estimate the free-space check uses leaves out only the pad bytes and the
  // index chunk's own header.
  EXPECT_GE(file.size(), estimate + 8);
  // An entry adds at most one pad byte, so the real size exceeds the estimate and the index header
  // by no more than the number of entries.
  EXPECT_LE(file.size(), estimate + 8 + index.size());
}

TEST_F(MovieRecording, OpenRefusesWithoutIntervalOrFolder) {
  AviWriter unset(sound_);
  EXPECT_FALSE(unset.Open(path_, 32, 16, false)) << "no frame interval yet";
  EXPECT_FALSE(writer_.Open(folder_.File("missing/movie.avi"), 32, 16, false));
  EXPECT_FALSE(writer_.isOpen());
  // A closed writer must turn the frame down, even one without data, instead of trying to write
  // it.
  EXPECT_FALSE(writer_.AddFrame({nullptr, 0, 0}, true));
}

TEST_F(MovieRecording, SoundThatCannotStartLeavesASilentMovie) {
  struct Failure {
    const char* name;
    bool open, start;
  };
  for (const Failure& f : {Failure{"open", true, false}, Failure{"start", false, true}}) {
    SCOPED_TRACE(f.name);
    input_.failOpen = f.open;
    input_.failStart = f.start;
    previous_.clear();
    // Open still succeeds: failing sound costs the movie its sound, not the recording.
    ASSERT_TRUE(writer_.Open(path_, 48, 32, true));
    EXPECT_FALSE(writer_.soundOn());
    EXPECT_FALSE(progress_.soundOn.load()) << "the overlay shows nosnd";
    EXPECT_FALSE(sound_.running());
    ASSERT_TRUE(Deliver(testing::GreyJpeg(48, 32, 90), 1000));
    writer_.Close();
    // The movie was opened with sound, yet its file must declare one stream only, so the header
    // has to follow what really started.
    EXPECT_EQ(testing::ProbeStreams(path_).size(), 1u);
  }
}

TEST_F(MovieRecording, RecordingDeviceLostMidwayKeepsWhatWasRecorded) {
  ASSERT_TRUE(writer_.Open(path_, 32, 16, true));
  EXPECT_TRUE(progress_.soundOn.load());
  for (int i = 0; i < 5; ++i) {
    input_.FeedNumbered(1);
    ASSERT_TRUE(DeliverNumbered(i, 1000 + 40 * i));
  }
  // The loss falls between two deliveries. The later frames must still be accepted, and the sound
  // flags turn off while the movie goes on.
  input_.lost = true;
  for (int i = 5; i < 10; ++i) ASSERT_TRUE(DeliverNumbered(i, 1000 + 40 * i));
  EXPECT_FALSE(writer_.soundOn());
  EXPECT_FALSE(progress_.soundOn.load());
  writer_.Close();
  const std::vector<uint8_t> file = ReadFile(path_);
  EXPECT_EQ(Le32(file, 56), 2u) << "the sound recorded before stays in the movie";
  // Five buffers of 640 bytes were written before the loss, which is 5 * 320 samples of two bytes.
  EXPECT_EQ(Le32(file, 264), 5u * 320);
}

TEST_F(MovieRecording, SoundBeforeTheFirstPictureIsDropped) {
  ASSERT_TRUE(writer_.Open(path_, 32, 16, true));
  input_.FeedNumbered(7);  // recorded while the movie was being set up
  // Drops buffers 0 to 6. It has to come before the next buffer is fed, or that one would go too.
  writer_.DiscardSoundBeforeStart();
  input_.FeedNumbered(1);
  ASSERT_TRUE(DeliverNumbered(0, 1000));
  writer_.Close();
  const std::vector<uint8_t> file = ReadFile(path_);
  const std::vector<AviIndexEntry> index = ReadIndex(file);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(Le16(file, index[1].offset + kAviMoviOffset + 8), 7) << "the movie's sound starts with buffer 7";
}

// The sound ring: one buffer per frame interval, about four seconds of them.
TEST(SoundRing, SizedFromTheFrameInterval) {
  struct Size {
    uint32_t interval, count, bytes;
  };
  FedSoundInput input;
  SoundCapture sound(input);
  AviWriter writer(sound);
  // The count is 4000 ms divided by the interval, rounded down, so 332 gives 12. A buffer is 16
  // bytes per millisecond, 8 samples of two bytes: 332 * 16 = 5312.
  for (const Size& s : {Size{40, 100, 640}, Size{1000, 4, 16000}, Size{332, 12, 5312}}) {
    writer.SetFrameInterval(s.interval);
    EXPECT_EQ(sound.bufferCount(), s.count) << s.interval << " ms";
    EXPECT_EQ(sound.bufferBytes(), s.bytes) << s.interval << " ms";
    ASSERT_TRUE(sound.Start());
    EXPECT_EQ(input.samplesPerDelivery, s.bytes / 2) << "the device delivers one buffer at a time";
    // Needed before the next round, because the ring keeps its size while the capture runs.
    sound.Stop();
  }
}

TEST(SoundRing, BuffersComeOutWholeAndInOrder) {
  FedSoundInput input;
  SoundCapture sound(input);
  sound.Configure(4, 40);
  EXPECT_TRUE(sound.Take().empty()) << "not started, nothing recorded";
  ASSERT_TRUE(sound.Start());
  // Deliveries of any length are cut into buffers of one interval.
  std::vector<uint8_t> stream(640 * 3);
  // The byte values wrap at 256, and 640 bytes are two and a half turns, so neighbouring buffers
  // start at 0 and 128 and cannot be mistaken for each other.
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  input.Feed(std::span(stream).first(100));
  EXPECT_TRUE(sound.Take().empty()) << "a part of a buffer is not sound yet";
  // Brings the total to 1100 bytes, one whole buffer and 460 bytes of the next. The last 820
  // complete the second and third, so the cuts fall inside deliveries.
  input.Feed(std::span(stream).subspan(100, 1000));
  input.Feed(std::span(stream).subspan(1100));
  for (int b = 0; b < 3; ++b) {
    const std::span<const uint8_t> taken = sound.Take();
    ASSERT_EQ(taken.size(), 640u);
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), stream.begin() + 640 * b)) << "buffer " << b;
  }
  EXPECT_TRUE(sound.Take().empty());
  sound.Stop();
  EXPECT_TRUE(sound.Take().empty()) << "stopped with nothing recorded";
}

TEST(SoundRing, SoundLostToAFullRingBecomesSilenceInItsPlace) {
  FedSoundInput input;
  SoundCapture sound(input);
  sound.Configure(4, 40);
  ASSERT_TRUE(sound.Start());
  auto takeAll = [&sound] {
    std::vector<int> numbers;  // 0 for silence
    // An empty span means nothing is waiting. A silent buffer has its full length and reads as 0,
    // so it does not end the loop.
    for (auto taken = sound.Take(); !taken.empty(); taken = sound.Take()) numbers.push_back(taken[0] | taken[1] << 8);
    return numbers;
  };
  // Numbering from 100 keeps real buffers apart from silence, which reads as 0.
  input.fed = 100;
  input.FeedNumbered(7);  // 100-103 fit, 104-106 find the ring full
  EXPECT_EQ(takeAll(), (std::vector<int>{100, 101, 102, 103}));
  input.FeedNumbered(2);  // 107 goes behind the silence for 104-106; 108 finds the ring full again
  // Three silent buffers and 107 fill the four places of the ring, which is why 108 is lost in
  // turn.
  EXPECT_EQ(takeAll(), (std::vector<int>{0, 0, 0, 107}));
  input.FeedNumbered(1);
  // The silence stands for 108. In all, ten buffers were fed and ten come out, so the sound keeps
  // its length and does not slip against the picture.
  EXPECT_EQ(takeAll(), (std::vector<int>{0, 109})) << "the sound goes on in its time";
  sound.Stop();
}

TEST(SoundRing, ConfigureKeepsTheRingWhileRecordingOrForZero) {
  FedSoundInput input;
  SoundCapture sound(input);
  sound.Configure(0, 40);
  EXPECT_EQ(sound.bufferCount(), 0u);
  EXPECT_FALSE(sound.Start()) << "no ring, no recording";
  sound.Configure(100, 40);
  ASSERT_TRUE(sound.Start());
  sound.Configure(12, 332);
  // Had the second Configure taken effect, a buffer would be 332 * 16 = 5312 bytes.
  EXPECT_EQ(sound.bufferBytes(), 640u) << "the device is filling this ring";
  sound.Stop();
}

}  // namespace
}  // namespace vizora

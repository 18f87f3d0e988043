// The Video mode from the Action key to the saved file, with the frame consumer
// driven frame by frame on a clock the test sets: starting against the free space,
// the pause the consumer asks for itself, the choices after a pause, the sound
// setting, and the screen-recording mode's repeats of an unchanged screen. The
// movies are read back by ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/frame_consumer.h"
#include "core/key_handler.h"
#include "core/program.h"
#include "media/avi_writer.h"
#include "media/builtin_encoder.h"
#include "tests/media/movie_test_support.h"
#include "tests/support/filling_volume.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;
using testing::FedSoundInput;
using testing::ReadFile;

constexpr uint32_t kMiB = 1u << 20;

int32_t Accept() { return 1; }
int32_t AcceptSensor(int32_t*) { return 1; }
int32_t AcceptBegin(BeginParams*) { return 1; }
int32_t AcceptProperty(int32_t, int32_t) { return 1; }
int32_t AcceptQuery(int32_t, int32_t*) { return 1; }
int32_t AcceptRead(int32_t, uint16_t*) { return 1; }
const CaptureBackend kSilentCamera{AcceptSensor, AcceptBegin, Accept,         Accept, AcceptProperty,
                                   AcceptQuery,    AcceptRead,  AcceptProperty, nullptr};

// An encoder library that counts what it is asked to code and answers with a small
// grey picture: the screen-recording mode must not code an unchanged screen again.
struct CountingEncoder {
  JpegEncoder object;  // first, so that the library's pointer is this one's
  int encodes = 0;
  std::vector<uint8_t> picture;
};
CountingEncoder countingEncoder;
int32_t CountedEncode(JpegEncoder*, const void*, void* output, uint32_t* length) {
  ++countingEncoder.encodes;
  std::memcpy(output, countingEncoder.picture.data(), countingEncoder.picture.size());
  *length = static_cast<uint32_t>(countingEncoder.picture.size());
  return 0;
}
int32_t KeepObject(JpegEncoder*) { return 0; }
int32_t MakeCountingEncoder(JpegEncoder** encoder, const JpegEncoderParams*) {
  countingEncoder.object = {CountedEncode, nullptr, nullptr, KeepObject};
  *encoder = &countingEncoder.object;
  return 0;
}

class MovieFlow : public ::testing::Test {
 protected:
  explicit MovieFlow(bool screenRecording = false, uint32_t fileLimit = kAviFileLimit)
      : program_(screenRecording), writer_(sound_, &program_.progress.video, fileLimit) {}

  void SetUp() override {
    DeviceProfile& device = program_.device;
    device.modelCode = 15;
    device.largestPhoto = {320, 240};
    device.largestVideo = {320, 240};
    SettingsTable& settings = program_.settings;
    SetScreenLists(settings, false);
    settings.CaptureMode.current = kModeVideo;
    settings.VideoSound.current = 1;  // "Off": sound has a test of its own
    SetDefaultKeyLists(program_.renderer, platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation(program_);
    program_.renderer.screenOwned = true;
    BuildMenus(program_.menus, settings, device, program_.screenRecording);
    program_.menus.current = &program_.menus[kMenuMain];
    program_.menus.shown = false;
    if (program_.screenRecording) {
      countingEncoder = {};
      countingEncoder.picture = testing::GreyJpeg(16, 16, 90);
      program_.jpeg.factory = MakeCountingEncoder;
    } else {
      CreateBuiltinEncoder(encoder_);
      program_.jpeg.settings.builtin = &encoder_;
    }
    program_.work.Resize(320, static_cast<int32_t>((BuiltinStreamCapacity(320, 240) + 639) / 640));
    program_.camera.SetUp({&kSilentCamera, nullptr, program_.screenRecording, {320, 240}, Rect{}, nullptr});
    ASSERT_EQ(program_.camera.OpenCamera(), 1);
    program_.camera.RefreshGeometry();
    ASSERT_EQ(program_.camera.StartCapture(), 1);

    MovieRecording& movie = program_.movie;
    movie.writer = &writer_;
    movie.nameFile = [this] {
      const std::string path = folder_.File("movie" + std::to_string(movies_++) + ".avi");
      program_.mediaFile.set(path);
      return path;
    };
    movie.freeSpace = [this] { return freeSpace_; };
    program_.services.postKey = [this](int32_t key) { posted_.push_back(key); };
    program_.services.openWithShell = [this](const std::string& path) {
      opened_.push_back(path);
      return true;
    };
  }
  void TearDown() override { program_.camera.CloseCamera(); }

  int32_t Action() const { return program_.renderer.activeKeys.start; }
  bool Press(int32_t key) { return HandleKey(program_, key); }
  bool Recording() const { return program_.state == CaptureState::kCapturing; }
  bool ShowsMovieChoices() {
    return program_.state == CaptureState::kChoosing && program_.menus.shown &&
           program_.menus.current.load() == &program_.menus[kMenuChooseVideo];
  }
  // The user's Action on item `item` of the movie's choices.
  void Choose(int32_t item) {
    program_.menus.current.load()->selected = item;
    Press(Action());
  }

  // One frame as the renderer hands it on, `at` ms on the test's clock; a screen
  // frame shows `screen` in every pixel but the second, which is black.
  void Frame(uint32_t at, uint16_t screen = 0) {
    RendererState& renderer = program_.renderer;
    renderer.modeSnapshot = EffectiveIndex(program_.settings.CaptureMode);
    renderer.stateSnapshot = static_cast<int32_t>(program_.state.load());
    renderer.frameTick = at;
    const JpegSettings& coded = program_.jpeg.settings;
    const uint32_t width = static_cast<uint32_t>(coded.width * std::max(coded.scaleX, 1));
    const uint32_t height = static_cast<uint32_t>(coded.height * std::max(coded.scaleY, 1));
    frame_.resize(static_cast<size_t>(width) * height);
    CaptureFrame frame{width, height, program_.screenRecording ? kRgb565 : kUyvy422,
                       reinterpret_cast<uint8_t*>(frame_.data())};
    if (program_.screenRecording) {
      std::fill(frame_.begin(), frame_.end(), screen);
      frame_[1] = 0;
    } else {
      // Bars that move with the time, so that the pictures differ.
      for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = static_cast<uint16_t>(((i + at) / 37 % 7) * 0x2329);
    }
    ConsumeFrame(program_, frame);
  }
  // Frames every 40 ms from `from` for `ms`; the time after the last one.
  uint32_t Frames(uint32_t from, uint32_t ms) {
    for (uint32_t t = from; t < from + ms; t += 40) Frame(t);
    return from + ms;
  }
  std::vector<std::string> Movies() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.File(""))) {
      if (entry.path().extension() == ".avi") names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::ScratchFolder folder_;
  FedSoundInput input_;
  SoundCapture sound_{input_};
  BuiltinJpegEncoder encoder_;
  Program program_;
  AviWriter writer_;
  uint32_t freeSpace_ = 1u << 31;
  int movies_ = 0;
  std::vector<int32_t> posted_;
  std::vector<std::string> opened_;
  std::vector<uint16_t> frame_;
};

TEST_F(MovieFlow, TooLittleRoomStartsNothing) {
  freeSpace_ = 2 * kMiB;
  EXPECT_TRUE(Press(Action()));
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  ASSERT_NE(program_.status.text.load(), nullptr);
  EXPECT_STREQ(program_.status.text.load(), "Not enough memory(<3mb)");
  EXPECT_EQ(program_.status.duration, 2000u);
  EXPECT_FALSE(writer_.isOpen());
  EXPECT_TRUE(Movies().empty());
}

// The recording pauses itself, as if the user pressed Action, when the room left on
// the volume is used up and when the file cannot grow; it asks once, writes nothing
// more until the pause comes, and the saved movie plays to its last whole chunk.
class SelfPause : public MovieFlow, public ::testing::WithParamInterface<const char*> {
 protected:
  SelfPause() : MovieFlow(false, std::string(GetParam()) == "file limit" ? 150'000 : kAviFileLimit) {}
};

TEST_P(SelfPause, AsksOnceAndKeepsWhatWasWritten) {
  const uint32_t room = 100'000;
  freeSpace_ = std::string(GetParam()) == "room" ? 3 * kMiB + room : 1u << 31;
  ASSERT_TRUE(Press(Action()));
  ASSERT_TRUE(Recording());
  uint32_t t = 1000;
  uint32_t largestStep = 0;  // what one frame adds to the movie
  for (; posted_.empty() && t < 100'000; t += 40) {
    const uint32_t before = writer_.movieBytes();
    Frame(t);
    largestStep = std::max(largestStep, writer_.movieBytes() - before);
  }
  ASSERT_EQ(posted_.size(), 1u) << "the pause was asked for";
  EXPECT_EQ(posted_[0], Action());
  const auto written = fs::file_size(program_.mediaFile.path());
  if (std::string(GetParam()) == "room") {
    EXPECT_GT(writer_.movieBytes(), room);
    EXPECT_LE(writer_.movieBytes(), room + largestStep) << "stopped by the frame that went past the end of the room";
  } else {
    EXPECT_LE(written, 150'000u);
  }
  // Frames that come before the user-interface thread has paused write nothing.
  for (int i = 0; i < 10; ++i, t += 40) Frame(t);
  EXPECT_EQ(posted_.size(), 1u);
  EXPECT_EQ(fs::file_size(program_.mediaFile.path()), written);

  Press(posted_[0]);
  EXPECT_TRUE(ShowsMovieChoices());
  Choose(1);  // "Save movie"
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_EQ(testing::DecodeComplaints(program_.mediaFile.path()), "");
}

INSTANTIATE_TEST_SUITE_P(RoomOrFileLimit, SelfPause, ::testing::Values("room", "file limit"),
                         [](const auto& info) { return std::string(info.param) == "room" ? "Room" : "FileLimit"; });

// The volume fills up while a movie records (something else took the room the start
// found), at every place of the file in turn, from its header to the index that
// "Save movie" writes last. The recording pauses by itself, "Save movie" keeps the
// longest run of whole chunks that fits with its index, byte for byte as recorded,
// ffmpeg plays it without a complaint, and the cause is printed once; a header that
// does not fit starts no recording and leaves no file.
TEST_F(MovieFlow, AVolumeThatFillsUpKeepsTheMovieToItsLastWholeChunk) {
  program_.settings.VideoSound.current = 0;  // "On": sound chunks are places to fill too
  program_.settings.VideoQuality.current = 0;  // small pictures: a short movie has many chunks
  input_.buffersAtStart = 1;
  constexpr int kFrames = 140;  // an index longer than a page, so that a tmpfs can fill inside it
  struct Recorded {
    std::string path;  // empty when no recording started
    bool pausedItself = false;
  };
  // Frames every 40 ms with their sound until the movie pauses by itself or the
  // frames end, then "Save movie".
  auto record = [this](const std::string& folder) {
    const std::string path = folder + "/movie.avi";
    program_.movie.nameFile = [this, path] {
      program_.mediaFile.set(path);
      return path;
    };
    input_.fed = 0;
    posted_.clear();
    Press(Action());
    if (!Recording()) return Recorded{};
    for (int i = 0; i < kFrames && posted_.empty(); ++i) {
      input_.FeedNumbered(1);
      Frame(1000 + 40 * static_cast<uint32_t>(i));
    }
    const bool pausedItself = !posted_.empty();
    Press(Action());
    Choose(1);  // "Save movie"
    return Recorded{path, pausedItself};
  };

  fs::create_directory(folder_.File("whole"));
  const Recorded whole = record(folder_.File("whole"));
  ASSERT_FALSE(whole.pausedItself);
  const std::vector<uint8_t> movie = ReadFile(whole.path);
  const std::vector<AviIndexEntry> index = testing::ReadIndex(movie);
  const uint64_t size = movie.size();
  const uint64_t indexAt = kAviMoviOffset + testing::Le32(movie, kAviMoviOffset - 4);
  ASSERT_EQ(size, indexAt + 8 + 16 * index.size());
  // The chunks in file order (an entry that reaches no further is a repeat), and
  // where each prefix of the index ends.
  struct Chunk {
    uint64_t at, end;
    bool picture;
  };
  std::vector<Chunk> chunks;
  std::vector<uint64_t> endAfter;
  for (const AviIndexEntry& e : index) {
    const uint64_t at = e.offset + kAviMoviOffset;
    if (chunks.empty() || at + 8 + e.size > chunks.back().end) {
      chunks.push_back({at, at + 8 + e.size, e.id == kVideoChunkId});
    }
    endAfter.push_back(chunks.back().end);
  }
  std::vector<Chunk> pictures, sounds;
  for (const Chunk& c : chunks) (c.picture ? pictures : sounds).push_back(c);
  ASSERT_GT(sounds.size(), 20u);
  ASSERT_GT(pictures.size(), 20u);
  using testing::FillRange;
  auto inside = [](const std::vector<Chunk>& list, size_t from) {  // their data, from the `from`th on
    std::vector<FillRange> ranges;
    for (size_t i = from; i < list.size(); ++i) ranges.push_back({list[i].at + 9, list[i].end - 1});
    return ranges;
  };
  auto headers = [](const std::vector<Chunk>& list, size_t from) {
    std::vector<FillRange> ranges;
    for (size_t i = from; i < list.size(); ++i) ranges.push_back({list[i].at + 1, list[i].at + 7});
    return ranges;
  };
  auto starts = [](const std::vector<Chunk>& list, size_t from) {
    std::vector<FillRange> ranges;
    for (size_t i = from; i < list.size(); ++i) ranges.push_back({list[i].at, list[i].at});
    return ranges;
  };
  auto around = [](uint64_t point) { return std::vector<FillRange>{{point - 2048, point + 2047}}; };
  const struct {
    const char* name;
    std::vector<FillRange> ranges;
  } points[] = {
      {"nothing fits", {{0, 0}}},
      {"inside the header", {{1, kAviHeaderBytes - 1}}},
      {"inside the first chunk's header", {{kAviHeaderBytes + 1, kAviHeaderBytes + 7}}},
      {"inside the first picture", inside(pictures, 0)},
      {"inside a picture's chunk header", headers(pictures, pictures.size() / 2)},
      {"inside a sound chunk", inside(sounds, 10)},
      {"between two chunks", starts(chunks, chunks.size() / 3)},
      {"a third in", around(indexAt / 3)},
      {"half-way", around(indexAt / 2)},
      {"two thirds in", around(indexAt * 2 / 3)},
      {"inside the last picture", inside(pictures, pictures.size() - 1)},
      {"right behind the last chunk", {{indexAt, indexAt}}},
      {"inside the index's header", {{indexAt + 1, indexAt + 7}}},
      {"inside the index", {{indexAt + 9, size - 2}}},
      {"one byte short", {{size - 1, size - 1}}},
      {"room to spare", {{size, size + 8191}}},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    testing::FillingVolume volume(point.ranges, std::string("a movie, ") + point.name);
    ASSERT_TRUE(volume.ready());
    const uint64_t fill = volume.fillPoint();
    volume.Arm();
    const Recorded recorded = record(volume.folder());
    const std::string printed = volume.Disarm();
    EXPECT_EQ(program_.state, CaptureState::kIdle);
    // The longest prefix of the index whose chunks and index fit.
    size_t kept = 0;
    while (kept < index.size() && endAfter[kept] + 8 + 16 * (kept + 1) <= fill) ++kept;
    const std::string path = volume.folder() + "/movie.avi";
    std::string complaints = fill < size ? "vizora: " + path + ": " + std::strerror(volume.fullError()) + "\n" : "";
    if (fill >= kAviHeaderBytes && kept == 0) complaints += "vizora: " + path + ": no picture was recorded, not kept\n";
    EXPECT_EQ(printed, complaints) << "fill point " << fill;
    if (fill < kAviHeaderBytes) {
      EXPECT_TRUE(recorded.path.empty()) << "a recording without its header began";
      EXPECT_TRUE(fs::is_empty(volume.folder()));
      continue;
    }
    ASSERT_FALSE(recorded.path.empty());
    EXPECT_EQ(recorded.pausedItself, fill < indexAt) << "fill point " << fill;
    if (kept == 0) {
      // Not a picture fits: a movie without one plays nowhere.
      EXPECT_TRUE(fs::is_empty(volume.folder())) << "fill point " << fill;
      continue;
    }
    const uint64_t chunksEnd = endAfter[kept - 1];
    const std::vector<uint8_t> saved = ReadFile(path);
    ASSERT_EQ(saved.size(), chunksEnd + 8 + 16 * kept) << "fill point " << fill << ", " << kept << " entries kept";
    EXPECT_EQ(testing::Le32(saved, 4), saved.size() - 8);
    EXPECT_EQ(testing::Le32(saved, 44) & kAviHasIndex, kAviHasIndex);
    EXPECT_TRUE(std::equal(saved.begin() + kAviHeaderBytes, saved.begin() + static_cast<std::ptrdiff_t>(chunksEnd),
                           movie.begin() + kAviHeaderBytes))
        << "the chunks kept are the ones recorded";
    const std::vector<AviIndexEntry> savedIndex = testing::ReadIndex(saved);
    ASSERT_EQ(savedIndex.size(), kept);
    EXPECT_EQ(std::memcmp(savedIndex.data(), index.data(), kept * sizeof(AviIndexEntry)), 0);
    EXPECT_EQ(testing::DecodeComplaints(path), "");
  }
}

TEST_F(MovieFlow, ChoicesAfterAPause) {
  // "Continue record": the pause adds no slots, and the blank item does nothing.
  ASSERT_TRUE(Press(Action()));
  uint32_t t = Frames(1000, 1000);
  Press(Action());
  ASSERT_TRUE(ShowsMovieChoices());
  t = Frames(t, 3000);  // paused for three seconds
  Choose(3);
  EXPECT_TRUE(ShowsMovieChoices()) << "the blank item";
  Choose(0);
  ASSERT_TRUE(Recording());
  EXPECT_FALSE(program_.menus.shown);
  t = Frames(t, 1000);
  Press(Action());
  Choose(1);  // "Save movie"
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_FALSE(program_.menus.shown);
  const std::string saved = program_.mediaFile.path();
  const std::vector<testing::Packet> packets = testing::VideoPackets(saved);
  ASSERT_FALSE(packets.empty());
  const int64_t slots = packets.back().slot + 1;
  EXPECT_GE(slots, 48);
  EXPECT_LE(slots, 52) << "two seconds of recording at 25 fps, nothing for the pause";
  EXPECT_EQ(program_.progress.video.framesWritten, static_cast<uint32_t>(slots));

  // "View in Album" closes the file; "Continue record" then does nothing.
  ASSERT_TRUE(Press(Action()));
  t = Frames(t, 500);
  Press(Action());
  Choose(2);
  EXPECT_FALSE(writer_.isOpen());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], program_.mediaFile.path());
  EXPECT_TRUE(ShowsMovieChoices()) << "viewing stays in the choices";
  Choose(0);
  EXPECT_TRUE(ShowsMovieChoices());
  Frames(t, 200);
  EXPECT_EQ(testing::DecodeComplaints(program_.mediaFile.path()), "");
  Choose(1);
  EXPECT_EQ(program_.state, CaptureState::kIdle);

  // "Don't save movie" leaves no file.
  ASSERT_TRUE(Press(Action()));
  const std::string dropped = program_.mediaFile.path();
  t = Frames(t, 500);
  Press(Action());
  Choose(4);
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_EQ(Movies().size(), 2u);
}

// A frame the capture thread began while the movie was recording, handed on after
// "Save movie" closed the file: the movie has ended, so no pause is asked (the Action
// key it would post would start the next movie).
TEST_F(MovieFlow, AFrameBegunBeforeTheSaveAsksForNothing) {
  ASSERT_TRUE(Press(Action()));
  const uint32_t t = Frames(1000, 400);
  Press(Action());
  Choose(1);  // "Save movie"
  ASSERT_EQ(program_.state, CaptureState::kIdle);
  program_.state = CaptureState::kCapturing;  // the state the frame's snapshot saw
  Frame(t);
  program_.state = CaptureState::kIdle;
  EXPECT_TRUE(posted_.empty());
}

TEST_F(MovieFlow, SoundFollowsItsSettingAndTheFrameInterval) {
  // Without sound: one stream, and the sound stream's place taken by a JUNK chunk.
  ASSERT_TRUE(Press(Action()));
  EXPECT_FALSE(program_.progress.video.soundOn) << "the overlay shows nosnd";
  uint32_t t = Frames(1000, 400);
  Press(Action());
  Choose(1);
  std::vector<uint8_t> file = ReadFile(program_.mediaFile.path());
  ASSERT_GT(file.size(), 348u);
  EXPECT_EQ(testing::Le32(file, 56), 1u) << "streams";
  EXPECT_EQ(std::string(file.begin() + 212, file.begin() + 216), "JUNK");
  EXPECT_EQ(testing::Le32(file, 216), 116u);

  // "Max FPS" 3: a ring of 12 buffers of 332 ms, and every slot gets its sound.
  program_.settings.VideoSound.current = 0;
  program_.settings.MaxFps.current = 2;
  ASSERT_TRUE(Press(Action()));
  ASSERT_TRUE(program_.progress.video.soundOn);
  EXPECT_EQ(sound_.bufferCount(), 12u);
  EXPECT_EQ(sound_.bufferBytes(), 5312u);
  for (int slot = 0; slot < 8; ++slot, t += 332) {
    input_.FeedNumbered(1);
    Frame(t);
  }
  Press(Action());
  // Sound that comes while paused goes into the slots already there, then is dropped.
  for (int i = 0; i < 6; ++i, t += 332) {
    input_.FeedNumbered(1);
    Frame(t);
  }
  const AviWriter::Counters counters = writer_.counters();
  EXPECT_EQ(counters.soundChunks, counters.slots);
  Choose(1);
  const std::vector<std::string> streams = testing::ProbeStreams(program_.mediaFile.path());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_NE(streams[1].find("sample_rate=8000"), std::string::npos) << streams[1];
  EXPECT_EQ(testing::DecodeComplaints(program_.mediaFile.path()), "");
}

class ScreenMovieFlow : public MovieFlow {
 protected:
  ScreenMovieFlow() : MovieFlow(true) {}
};

// Each screen a colour (with one black pixel, or the words of two colours would add
// up alike); every frame 40 ms after the last, one slot each.
TEST_F(ScreenMovieFlow, AnUnchangedScreenIsRepeatedWithoutCodingItAgain) {
  struct Case {
    const char* name;
    std::vector<uint16_t> screens;
    int codings;
  };
  const Case cases[] = {
      {"black, whose words add up to nothing", {0, 0, 0}, 1},
      {"unchanged", {0x1234, 0x1234, 0x1234, 0x1234, 0x1234}, 1},
      {"changed and back", {0x1234, 0xF800, 0xF800, 0x1234, 0x1234}, 3},
      {"the same screen in the next movie", {0x1234, 0x1234}, 1},
  };
  uint32_t t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    countingEncoder.encodes = 0;
    ASSERT_TRUE(Press(Action()));
    for (uint16_t screen : c.screens) Frame(t += 40, screen);
    Frame(t += 40, c.screens.back());  // moves the time line past the last one
    Press(Action());
    Choose(1);
    EXPECT_EQ(countingEncoder.encodes, c.codings);
    const std::vector<uint8_t> file = ReadFile(program_.mediaFile.path());
    const std::vector<AviIndexEntry> index = testing::ReadIndex(file);
    ASSERT_EQ(index.size(), c.screens.size() + 1);
    std::vector<uint32_t> chunks;
    for (const AviIndexEntry& entry : index) {
      if (std::find(chunks.begin(), chunks.end(), entry.offset) == chunks.end()) chunks.push_back(entry.offset);
    }
    EXPECT_EQ(chunks.size(), static_cast<size_t>(c.codings)) << "one picture per coding, the rest repeats";
  }
}

}  // namespace
}  // namespace vizora

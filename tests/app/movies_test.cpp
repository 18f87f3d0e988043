// Movies recorded by the real program of its colour-bar test picture, with SDL's disk
// audio driver reading a file of samples as the microphone, driven with keys and
// signals, and read back by independent tools: ffprobe and ffmpeg.

#include "tests/app/driven_program.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/test_picture_bars.h"
#include "tests/media/movie_test_support.h"

namespace vizora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Entries of the stored settings list, and indexes of their choices.
constexpr int kVideoSound = 22;
constexpr int kKeyExit = 43;
constexpr int kSoundOff = 1;
constexpr int kGreenKey = 1;  // F3 on the keyboard

constexpr int kLastLine = 480 / 32 - 1;  // the landscape window's text grid
constexpr uint16_t kTextRed = 0xF800;
constexpr uint32_t kIntervalMs = 40;  // "Max FPS" 25, the default
constexpr uint32_t kToneAtMs = 1500;

// The disk driver's thread falls behind the clock on a busy machine, and more so
// under a sanitizer: its sound comes late, but it comes.
#ifdef VIZORA_SANITIZED
constexpr double kToneToleranceMs = 200;
constexpr auto kSoundCatchUp = std::chrono::milliseconds(2000);
#else
constexpr double kToneToleranceMs = 100;
constexpr auto kSoundCatchUp = std::chrono::milliseconds(700);
#endif

// Silence with 300 ms of a 1 kHz tone at kToneAtMs: what the microphone "hears" from
// the moment the recording device opens.
std::vector<uint8_t> MicrophoneSamples(uint32_t seconds) {
  std::vector<uint8_t> bytes;
  for (uint32_t s = 0; s < 8000 * seconds; ++s) {
    const bool tone = s >= 8 * kToneAtMs && s < 8 * (kToneAtMs + 300);
    const auto sample = static_cast<int16_t>(tone ? 12000 * std::sin(2 * M_PI * 1000 * s / 8000.0) : 0);
    bytes.push_back(static_cast<uint8_t>(sample));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
  }
  return bytes;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Movies : public testing::DrivenProgram {
 protected:
  std::string Videos() const { return home_.path() + "/Videos"; }
  std::vector<std::string> MovieFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Videos(), error)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The recording device reads the test's samples; played sound goes to a file too.
  std::vector<std::string> Microphone() {
    const std::string samples = home_.path() + "/microphone.raw";
    testing::WriteFile(samples, MicrophoneSamples(30));
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + samples,
            "SDL_DISKAUDIOFILE=" + home_.path() + "/speaker.raw"};
  }
  // Right to the Video mode and Action: recording once the frame rate shows.
  void StartRecording() {
    WaitForText(0, testing::kTextGreen, " Photo >");
    Keys({"Right"});
    WaitForText(0, testing::kTextGreen, "< Video >");
    Keys({"Return"});
    ASSERT_TRUE(Shows(WaitForText(0, testing::kTextGreen, "fps:"), 0, testing::kTextGreen, "fps:"));
  }
  // Until the overlay shows at least `seconds` recorded.
  void WaitForRecorded(int seconds) {
    const std::string text = std::to_string(seconds) + "s";
    ASSERT_TRUE(Shows(WaitForText(kLastLine, testing::kTextGreen, text, true, 30000), kLastLine, testing::kTextGreen,
                      text));
  }
  // Action pauses; the recorded seconds the overlay shows then.
  int Pause() {
    Keys({"Return"});
    const testing::WindowPicture picture = WaitForText(0, testing::kTextGreen, "Choose action");
    EXPECT_TRUE(Shows(picture, 0, testing::kTextGreen, "Choose action"));
    // "<n>s" among the other colours' cells.
    const std::string line = testing::TextLine(font_, picture, kLastLine, testing::kTextGreen);
    const size_t unit = line.find('s');
    size_t digits = unit;
    while (digits > 0 && digits != std::string::npos && std::isdigit(static_cast<unsigned char>(line[digits - 1]))) {
      --digits;
    }
    EXPECT_LT(digits, unit) << "no recorded time in \"" << line << "\"";
    return digits < unit ? std::stoi(line.substr(digits, unit - digits)) : -1;
  }
  void SaveMovie() {
    Keys({"Down", "Return"});
    WaitForText(0, testing::kTextGreen, "< Video >");
  }
  // The program as a user with a file-size limit runs it.
  void StartWithFileLimit(uint64_t bytes) {
    const std::string command = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(bytes) + " \"$0\"";
    program_ = std::make_unique<testing::ProgramRun>("/bin/sh", std::vector<std::string>{"-c", command, VIZORA_PROGRAM},
                                                     home_.path());
    ASSERT_TRUE(program_->started());
    for (int waited = 0; waited < 20000 && window_ == 0; waited += 50) {
      window_ = testing::FindWindow(x_, "Vizora", program_->pid());
      if (window_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window_, 0u);
  }
  void Signal(int signal) { ASSERT_EQ(kill(program_->pid(), signal), 0); }
};

uint32_t HeaderWord(const std::string& path, size_t at) {
  const std::vector<uint8_t> file = testing::ReadFile(path);
  return file.size() >= at + 4 ? testing::Le32(file, at) : 0;
}

// ffmpeg's picture number `frame` as RGB rows.
std::vector<uint8_t> DecodedPicture(const std::string& path, int frame) {
  return testing::RunForBytes("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -vf 'select=eq(n\\," +
                              std::to_string(frame) + ")' -frames:v 1 -pix_fmt rgb24 -f rawvideo -");
}

TEST_F(Movies, PictureAndSoundPlayInAnIndependentReader) {
  Start({}, Microphone());
  StartRecording();
  const auto started = Clock::now();
  WaitForRecorded(4);
  const int shown = Pause();
  const auto paused = Clock::now();
  // The sound still on its way from the device joins the movie while it is paused.
  std::this_thread::sleep_for(kSoundCatchUp);
  SaveMovie();
  Close();

  const std::vector<std::string> movies = MovieFiles();
  ASSERT_EQ(movies.size(), 1u);
  const std::string& movie = movies[0];
  EXPECT_EQ(fs::path(movie).extension(), ".avi");
  const int width = static_cast<int>(HeaderWord(movie, 64)), height = static_cast<int>(HeaderWord(movie, 68));
  const std::vector<std::string> streams = testing::ProbeStreams(movie);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_TRUE(Has(streams[0], "codec_name=mjpeg")) << streams[0];
  EXPECT_TRUE(Has(streams[0], "width=" + std::to_string(width) + "|height=" + std::to_string(height))) << streams[0];
  EXPECT_TRUE(Has(streams[0], "r_frame_rate=25/1")) << streams[0];
  EXPECT_TRUE(Has(streams[1], "codec_name=pcm_s16le")) << streams[1];
  EXPECT_TRUE(Has(streams[1], "sample_rate=8000")) << streams[1];
  EXPECT_TRUE(Has(streams[1], "channels=1")) << streams[1];
  EXPECT_EQ(testing::DecodeComplaints(movie), "");

  // The length: what the overlay showed when paused, and about the time between the keys.
  const std::vector<testing::Packet> packets = testing::VideoPackets(movie);
  ASSERT_FALSE(packets.empty());
  const double videoMs = static_cast<double>(packets.back().slot + 1) * kIntervalMs;
  EXPECT_GE(videoMs, shown * 1000.0);
  EXPECT_LT(videoMs, (shown + 1) * 1000.0 + kIntervalMs) << "the overlay showed " << shown << " s";
  const double keysMs = std::chrono::duration<double, std::milli>(paused - started).count();
  EXPECT_NEAR(videoMs, keysMs, 1000) << "the movie keeps the real time";
  const std::vector<int16_t> sound = testing::DecodedSound(movie);
  EXPECT_NEAR(sound.size() / 8.0, videoMs, 2 * kIntervalMs) << "as much sound as picture";

  // The tone, heard 1.5 s after the recording device opened, which is one sound buffer
  // before the movie's first slot.
  const auto onset = std::find_if(sound.begin(), sound.end(), [](int16_t s) { return std::abs(s) > 3000; });
  ASSERT_NE(onset, sound.end()) << "the tone is not in the movie";
  const double foundMs = static_cast<double>(onset - sound.begin()) / 8.0;
  EXPECT_NEAR(foundMs, kToneAtMs - kIntervalMs, kToneToleranceMs);
  std::printf("picture %.0f ms (overlay %d s, keys %.0f ms), sound %.0f ms, tone at %.1f ms\n", videoMs, shown, keysMs,
              sound.size() / 8.0, foundMs);

  const std::vector<uint8_t> picture = DecodedPicture(movie, static_cast<int>(packets.size() / 2));
  ASSERT_EQ(picture.size(), static_cast<size_t>(width) * height * 3);
  for (int bar = 0; bar < 8; ++bar) {
    const size_t at = (static_cast<size_t>(height / 2) * width + (2 * bar + 1) * width / 16) * 3;
    const std::array<int, 3> expected = testing::TestPictureBar(bar);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(picture[at + c], expected[c], 16) << "bar " << bar << " component " << c;
  }
}

TEST_F(Movies, AKilledRecordingIsRepairedAtTheNextStart) {
  Start({}, Microphone());
  StartRecording();
  WaitForRecorded(3);
  Signal(SIGKILL);
  WaitForExit();
  const std::vector<std::string> movies = MovieFiles();
  ASSERT_EQ(movies.size(), 1u);
  const std::string& movie = movies[0];
  EXPECT_EQ(HeaderWord(movie, 44) & 0x10, 0u) << "killed: no index yet";

  // A copy cut in the middle of a chunk, as a power cut leaves it, for the command line,
  // and one cut inside its first picture.
  const std::string cut = home_.path() + "/cut.avi";
  fs::copy_file(movie, cut);
  fs::resize_file(cut, fs::file_size(cut) * 3 / 5 + 13);
  const std::string early = home_.path() + "/early.avi";
  fs::copy_file(movie, early);
  fs::resize_file(early, 348 + 100);

  Start({}, Microphone());
  const testing::WindowPicture picture = WaitForText(kLastLine, testing::kTextYellow, "Movie repaired");
  EXPECT_TRUE(Shows(picture, kLastLine, testing::kTextYellow, "Movie repaired"));
  Close();
  EXPECT_EQ(HeaderWord(movie, 44) & 0x10, 0x10u);
  EXPECT_EQ(testing::DecodeComplaints(movie), "");
  const std::vector<testing::Packet> packets = testing::VideoPackets(movie);
  ASSERT_FALSE(packets.empty());
  EXPECT_GE((packets.back().slot + 1) * kIntervalMs, 2000u) << "at least two seconds of picture";
  EXPECT_GE(testing::DecodedSound(movie).size(), 2u * 8000) << "and of sound";

  const testing::CommandResult repair = testing::Run(std::string(VIZORA_PROGRAM) + " --repair '" + cut + "'");
  EXPECT_EQ(repair.status, 0);
  EXPECT_TRUE(Has(repair.output, cut + ": repaired, ")) << repair.output;
  EXPECT_EQ(testing::DecodeComplaints(cut), "");
  const testing::CommandResult again = testing::Run(std::string(VIZORA_PROGRAM) + " --repair '" + cut + "'");
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(Has(again.output, "not an unfinished movie")) << again.output;

  const testing::CommandResult empty = testing::Run(std::string(VIZORA_PROGRAM) + " --repair '" + early + "'");
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(Has(empty.output, early + ": holds no whole picture, removed")) << empty.output;
  EXPECT_FALSE(fs::exists(early));
}

TEST_F(Movies, LeavingTheProgramSavesTheOpenMovie) {
  struct Case {
    const char* name;
    bool paused;
    int signal;            // 0: a key or the window
    const char* key;       // nullptr: the window's close button
  };
  const Case cases[] = {
      {"window closed while recording", false, 0, nullptr},
      {"exit key while paused", true, 0, "F3"},
      {"SIGTERM while recording", false, SIGTERM, nullptr},
      {"SIGINT while paused", true, SIGINT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Videos());
    // Afresh each time: the last run left the Video mode chosen.
    StoreSettings({{kKeyExit, kGreenKey}, {kVideoSound, kSoundOff}});
    Start();
    StartRecording();
    WaitForRecorded(1);
    if (c.paused) Pause();
    if (c.signal != 0) {
      Signal(c.signal);
    } else if (c.key != nullptr) {
      Keys({c.key});
    } else {
      testing::CloseWindow(x_, window_);
    }
    EXPECT_EQ(WaitForExit(), 0);
    const std::vector<std::string> movies = MovieFiles();
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(HeaderWord(movies[0], 44) & 0x10, 0x10u) << "the index is written";
    EXPECT_EQ(testing::DecodeComplaints(movies[0]), "");
    EXPECT_FALSE(testing::VideoPackets(movies[0]).empty());
  }
}

TEST_F(Movies, AFullVolumePausesTheRecordingAndTheMoviePlays) {
  constexpr uint64_t kLimit = 300'000;
  StoreSettings({{kVideoSound, kSoundOff}});
  StartWithFileLimit(kLimit);
  StartRecording();
  // The pause comes by itself when a write fails.
  const testing::WindowPicture picture = WaitForText(0, testing::kTextGreen, "Choose action", true, 30000);
  ASSERT_TRUE(Shows(picture, 0, testing::kTextGreen, "Choose action"));
  EXPECT_TRUE(Shows(WaitForText(kLastLine, kTextRed, "Paused"), kLastLine, kTextRed, "Paused"));
  SaveMovie();
  Close();
  const std::vector<std::string> movies = MovieFiles();
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_LE(fs::file_size(movies[0]), kLimit);
  EXPECT_EQ(HeaderWord(movies[0], 44) & 0x10, 0x10u);
  EXPECT_EQ(testing::DecodeComplaints(movies[0]), "");
  EXPECT_GT(testing::VideoPackets(movies[0]).size(), 5u);
}

}  // namespace
}  // namespace vizora

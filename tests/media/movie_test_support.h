#pragma once
// What the movie tests share: a scratch folder, a recording device the test feeds
// itself, small JPEG pictures, the movie's index read back, and the independent
// reader (ffprobe, ffmpeg) run over a file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/avi_layout.h"
#include "platform/sound_input.h"

namespace vizora::testing {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A recording device whose samples the test hands in, on the test's own thread
// or any other.
class FedSoundInput final : public platform::SoundInput {
 public:
  bool Open(uint32_t samplesPerDelivery, platform::SoundSink sink, void* context) override;
  bool Start() override;
  void Close() override { open_ = false; }
  bool Lost() const override { return lost; }

  // Delivers samples as the device would (nothing while closed).
  void Feed(std::span<const uint8_t> samples);
  // `buffers` buffers of `samplesPerDelivery` samples, each sample the buffer's number.
  void FeedNumbered(int buffers);

  bool failOpen = false;
  bool failStart = false;
  bool lost = false;
  uint32_t samplesPerDelivery = 0;
  int fed = 0;  // buffers handed in by FeedNumbered so far
  // Numbered buffers delivered as the device starts, so that a movie's start finds
  // its first sound at once.
  int buffersAtStart = 0;

 private:
  bool open_ = false;
  platform::SoundSink sink_ = nullptr;
  void* context_ = nullptr;
};

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::span<const uint8_t> bytes);
uint32_t Le32(std::span<const uint8_t> bytes, size_t at);
uint16_t Le16(std::span<const uint8_t> bytes, size_t at);

// A grey JPEG picture of the given mean luma, coded by the program's own encoder;
// flat, or with noise of up to +-noise that makes the stream large.
std::vector<uint8_t> GreyJpeg(int width, int height, uint8_t luma, int noise = 0);
// A stand-in picture for layout tests: the JPEG start marker, then `number` in four
// bytes, then filler up to `size` bytes.
std::vector<uint8_t> NumberedPicture(uint32_t number, uint32_t size);
uint32_t PictureNumber(std::span<const uint8_t> file, const AviIndexEntry& entry);

// The "idx1" entries of a finished movie (empty when it has none).
std::vector<AviIndexEntry> ReadIndex(std::span<const uint8_t> file);

// Runs a shell command; its standard output and error, and its exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult Run(const std::string& command);
std::vector<uint8_t> RunForBytes(const std::string& command);

// ffprobe's description of each stream: "codec_type=video codec_name=mjpeg ...".
std::vector<std::string> ProbeStreams(const std::string& path);
// What "ffmpeg -v error" prints while decoding the whole movie (nothing when sound).
std::string DecodeComplaints(const std::string& path);
// The mean luma of every picture ffmpeg decodes, in order.
std::vector<int> DecodedLuma(const std::string& path, int width, int height);
// The picture packets as ffmpeg's reader times them: the frame slot each one starts
// (a repeat is a gap) and where its data lies in the file.
struct Packet {
  int64_t slot;
  int64_t position;
  bool operator==(const Packet&) const = default;
};
std::vector<Packet> VideoPackets(const std::string& path);
// The sound as ffmpeg decodes it: 16-bit samples.
std::vector<int16_t> DecodedSound(const std::string& path);

}  // namespace vizora::testing

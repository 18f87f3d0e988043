/*
 * Makes the input of movie tests and reads finished movies back in two ways: straight from the
 * bytes through Le32, and through ffprobe and ffmpeg run in a shell. Sound travels from
 * FeedNumbered through Feed into the sink that Open stored, so Open has to come first. The
 * decoding helpers turn a tool's output into plain vectors that a test can compare. Paths go into
 * the commands between single quotes, so a path must not hold a single quote itself.
 */
#include "movie_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "media/builtin_encoder.h"

namespace vizora::testing {

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/vizora-movie-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable array. On failure path_ stays empty,
  // which the destructor takes as nothing to delete.
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The variable only has to exist; even an empty value keeps the folder.
  if (getenv("KEEP_MOVIE")) return;
  std::error_code ignored;
  // With the error code, remove_all reports file system errors there instead of throwing, which
  // would end the program in a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool FedSoundInput::Open(uint32_t samples, platform::SoundSink sink, void* context) {
  if (failOpen) return false;
  samplesPerDelivery = samples;
  sink_ = sink;
  context_ = context;
  open_ = true;
  return true;
}

bool FedSoundInput::Start() {
  if (!open_ || failStart) return false;
  // These buffers reach the sink on the caller's thread before Start returns, so the receiver must
  // be ready for sound by then.
  if (buffersAtStart > 0) FeedNumbered(buffersAtStart);
  return true;
}

void FedSoundInput::Feed(std::span<const uint8_t> samples) {
  // The sink is given the length in bytes, not in samples.
  if (open_) sink_(context_, samples.data(), samples.size());
}

void FedSoundInput::FeedNumbered(int buffers) {
  std::vector<uint8_t> buffer(samplesPerDelivery * 2);
  // The count runs on over calls and also while the device is closed, when Feed drops the buffer.
  // Low byte first, buffer 300 (0x012C) is filled with 0x2C, 0x01; the numbers start again at 0
  // after 65535.
  for (int i = 0; i < buffers; ++i, ++fed) {
    for (size_t s = 0; s < buffer.size(); s += 2) {
      buffer[s] = static_cast<uint8_t>(fed);
      buffer[s + 1] = static_cast<uint8_t>(fed >> 8);
    }
    Feed(buffer);
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  // The top byte is made unsigned before its shift, since as an int a byte of 0x80 or more would
  // run into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

std::vector<uint8_t> GreyJpeg(int width, int height, uint8_t luma, int noise) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  uint32_t state = 12345;
  for (size_t i = 0; i < frame.size(); i += 2) {
    // Unsigned overflow wraps, and the fixed seed gives the same noise on every call.
    state = state * 1103515245 + 12345;
    // The shifted state is 0 to 65535, never negative, so noise 10 gives a remainder of 0 to 20
    // and a wobble of -10 to 10.
    const int wobble = noise == 0 ? 0 : static_cast<int>(state >> 16) % (2 * noise + 1) - noise;
    frame[i] = 128;
    frame[i + 1] = static_cast<uint8_t>(std::clamp(luma + wobble, 0, 255));
  }
  BuiltinJpegEncoder encoder;
  CreateBuiltinEncoder(encoder);
  ConfigureBuiltinEncoder(encoder, width, height, 1, 1, kSampling420, 0, 75);
  std::vector<uint8_t> stream(BuiltinStreamCapacity(width, height));
  const CaptureFrame capture{static_cast<uint32_t>(width), static_cast<uint32_t>(height), kUyvy422, frame.data()};
  // The buffer starts at full capacity and is cut to the length the encoder returns.
  stream.resize(EncodeBuiltin(encoder, stream.data(), stream.size(), capture, true));
  return stream;
}

std::vector<uint8_t> NumberedPicture(uint32_t number, uint32_t size) {
  // Six bytes is the least that holds the two marker bytes and the four of the number.
  std::vector<uint8_t> picture(std::max<uint32_t>(size, 6), 0x55);
  picture[0] = 0xFF;
  picture[1] = 0xD8;
  // Stored in the machine's byte order, while PictureNumber reads low byte first: the two agree on
  // a little-endian machine.
  std::memcpy(&picture[2], &number, 4);
  return picture;
}

uint32_t PictureNumber(std::span<const uint8_t> file, const AviIndexEntry& entry) {
  // Entry offsets count from kAviMoviOffset; the 2 skips the start marker.
  return Le32(file, entry.offset + kAviMoviOffset + kAviChunkHeaderBytes + 2);
}

std::vector<AviIndexEntry> ReadIndex(std::span<const uint8_t> file) {
  std::vector<AviIndexEntry> entries;
  if (file.size() < kAviHeaderBytes) return entries;
  const size_t at = kAviMoviOffset + Le32(file, kAviMoviOffset - 4);  // behind the "movi" list
  if (at + 8 > file.size() || Le32(file, at) != kIndexChunkId) return entries;
  const uint32_t bytes = Le32(file, at + 4);
  // Both the stated chunk size and the end of the file bound the loop, and a part entry is
  // dropped: 40 bytes give two entries.
  for (size_t e = at + 8; e + 16 <= at + 8 + bytes && e + 16 <= file.size(); e += 16) {
    entries.push_back({Le32(file, e), Le32(file, e + 4), Le32(file, e + 8), Le32(file, e + 12)});
  }
  return entries;
}

CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  // -1 stands both for a pipe that could not be opened and for a shell that did not exit normally.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<uint8_t> RunForBytes(const std::string& command) {
  std::vector<uint8_t> bytes;
  // Error text is thrown away so that it cannot mix with the binary data; a failed command shows
  // only as missing bytes.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  pclose(pipe);
  return bytes;
}

std::vector<std::string> ProbeStreams(const std::string& path) {
  const CommandResult probe = Run(
      "ffprobe -v error -show_entries "
      "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,sample_fmt,channels,nb_frames "
      "-of compact=p=0:nk=0 '" + path + "'");
  std::vector<std::string> streams;
  std::istringstream lines(probe.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) streams.push_back(line);
  }
  return streams;
}

std::string DecodeComplaints(const std::string& path) {
  return Run("ffmpeg -nostdin -v error -i '" + path + "' -f null -").output;
}

std::vector<int> DecodedLuma(const std::string& path, int width, int height) {
  // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the timing.
  const std::vector<uint8_t> raw = RunForBytes("ffmpeg -nostdin -v error -i '" + path +
                                               "' -map 0:v -fps_mode passthrough -pix_fmt gray -f rawvideo -");
  const size_t frameBytes = static_cast<size_t>(width) * height;
  std::vector<int> levels;
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
    uint64_t sum = 0;
    for (size_t i = 0; i < frameBytes; ++i) sum += raw[at + i];
    // Half the divisor is added to round to nearest: a sum of 10 over 4 bytes gives 3.
    levels.push_back(static_cast<int>((sum + frameBytes / 2) / frameBytes));
  }
  return levels;
}

std::vector<Packet> VideoPackets(const std::string& path) {
  const CommandResult probe =
      Run("ffprobe -v error -select_streams v -show_entries packet=pts,pos -of csv=p=0 '" + path + "'");
  std::vector<Packet> packets;
  std::istringstream lines(probe.output);
  for (std::string line; std::getline(lines, line);) {
    Packet packet{};
    // A line without two leading numbers, such as one with N/A, is skipped.
    if (std::sscanf(line.c_str(), "%ld,%ld", &packet.slot, &packet.position) == 2) packets.push_back(packet);
  }
  return packets;
}

std::vector<int16_t> DecodedSound(const std::string& path) {
  const std::vector<uint8_t> raw =
      RunForBytes("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f s16le -acodec pcm_s16le -");
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

}  // namespace vizora::testing

// What recording a movie costs the capture thread: 640x480 packed 4:2:2 camera
// frames at 25 frames per second with sound, through the frame consumer's path
// (EncodeFrame of the JPEG front end, with the built-in encoder or the Ovlenc
// library, then the AVI writer into a real file, sound chunks included), against the
// way a libjpeg-turbo user would do the same work: libyuv's UYVYToI420,
// tjCompressFromYUVPlanes and plain writes of the JPEG and the sound. Both code
// 4:2:0 at the default video quality, 75.
//
// Google Benchmark reports each path per frame, and the writer alone with a stream
// coded once; then a table gives, from paired runs
// in which the paths take turns recording ten seconds of movie, the processor time
// per second of movie as a share of one core (the target: below 10 %) and the ratio
// to the peer (above 1: Vizora's path is cheaper). Times are the thread's own
// processor time, write system calls included.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libyuv.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "media/avi_writer.h"
#include "media/builtin_encoder.h"
#include "media/jpeg_front_end.h"
#include "platform/sound_input.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kQuality = 75;
constexpr uint32_t kIntervalMs = 40;
constexpr int kFramesPerSecond = 1000 / kIntervalMs;
constexpr int kSoundBytesPerFrame = kIntervalMs * 16;
constexpr int kCameraFrames = 8;

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// A camera frame: lighting gradients, soft shapes that move from frame to frame,
// fine texture and sensor noise.
std::vector<uint8_t> MakeCameraFrame(int number) {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 2);
  auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  const double shift = 0.05 * number;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; x += 2) {
      uint8_t* word = &frame[(static_cast<size_t>(y) * kWidth + x) * 2];
      for (int i = 0; i < 2; ++i) {
        const int px = x + i;
        const double fx = px / double{kWidth} + shift, fy = y / double{kHeight};
        const double shapes = 45 * std::sin(fx * 7.1) * std::cos(fy * 5.3) + 25 * std::sin((fx + 2 * fy) * 19.0);
        const double texture = 10 * std::sin(px * 0.9) * std::sin(y * 1.3);
        const double noise = static_cast<int>(Hash(static_cast<uint32_t>((y * kWidth + px) ^ number)) % 9) - 4;
        word[1 + 2 * i] = clamp(70 + 60 * fx + 40 * fy + shapes + texture + noise);
      }
      const double fx = x / double{kWidth} + shift, fy = y / double{kHeight};
      word[0] = clamp(128 + 30 * std::sin(fx * 4.0 + 1) + 10 * std::cos(fy * 9.0));
      word[2] = clamp(128 + 25 * std::cos(fy * 3.0) - 15 * std::sin(fx * 6.0 + fy * 4.0));
    }
  }
  return frame;
}

const std::vector<std::vector<uint8_t>>& CameraFrames() {
  static const std::vector<std::vector<uint8_t>> frames = [] {
    std::vector<std::vector<uint8_t>> made;
    for (int i = 0; i < kCameraFrames; ++i) made.push_back(MakeCameraFrame(i));
    return made;
  }();
  return frames;
}

std::string ScratchFile(const char* name) { return std::string("/tmp/vizora-bench-") + name + ".avi"; }

// The microphone: the recording loop hands it one frame interval of sound per frame,
// as the device's thread would.
class BenchSoundInput final : public vizora::platform::SoundInput {
 public:
  bool Open(uint32_t, vizora::platform::SoundSink sink, void* context) override {
    sink_ = sink;
    context_ = context;
    return true;
  }
  bool Start() override { return true; }
  void Close() override { sink_ = nullptr; }
  bool Lost() const override { return false; }
  void Deliver(const uint8_t* samples, size_t bytes) {
    if (sink_ != nullptr) sink_(context_, samples, bytes);
  }

 private:
  vizora::platform::SoundSink sink_ = nullptr;
  void* context_ = nullptr;
};

// Vizora's path: the front end's EncodeFrame into the work buffer, then the writer.
class VizoraRecorder {
 public:
  // kNone: every frame hands in the same stream, coded once: the writer's own cost.
  enum class Encoder { kBuiltin, kOvlenc, kNone };

  explicit VizoraRecorder(Encoder encoder) : encoder_(encoder) {
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 2;
    work_.resize(std::max(frameBytes, vizora::BuiltinStreamCapacity(kWidth, kHeight)));
    frame_.resize(frameBytes);
    sound_.assign(kSoundBytesPerFrame, 0);
  }

  bool Configure() {
    vizora::ReleaseJpeg(jpeg_);
    if (encoder_ != Encoder::kOvlenc) {
      vizora::CreateBuiltinEncoder(builtin_);
      jpeg_.settings.builtin = &builtin_;
    } else {
      static const JpegEncoderFactory factory = [] {
        void* library = dlopen(OVLENC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<JpegEncoderFactory>(dlsym(library, "Ovlenc")) : nullptr;
      }();
      if (factory == nullptr) return false;
      jpeg_.factory = factory;
      jpeg_.settings.builtin = nullptr;
    }
    return vizora::ConfigureJpeg(jpeg_, kWidth, kHeight, kQuality, vizora::kSampling420, 1, 1, 0) == 1;
  }

  bool Start() {
    if (!Configure()) return false;
    writer_.SetFrameInterval(kIntervalMs);
    frames_ = 0;
    lastSize_ = 0;
    if (encoder_ == Encoder::kNone) {
      std::copy(CameraFrames()[0].begin(), CameraFrames()[0].end(), frame_.begin());
      vizora::CaptureFrame frame{kWidth, kHeight, vizora::kUyvy422, frame_.data()};
      lastSize_ = vizora::EncodeFrame(jpeg_, work_.data(), work_.size(), frame, false);
    }
    return writer_.Open(ScratchFile(), kWidth, kHeight, true);
  }

  // One camera frame as the capture thread handles it.
  bool Record() {
    const uint32_t tick = frames_ * kIntervalMs;
    microphone_.Deliver(sound_.data(), sound_.size());
    if (encoder_ == Encoder::kNone) {
      ++frames_;
      return writer_.AddFrame({work_.data(), lastSize_, tick}, true) &&
             writer_.AddFrame({work_.data(), lastSize_, tick}, false);
    }
    // The camera lends its frame; the encoder may turn it into its stream in place.
    const std::vector<uint8_t>& camera = CameraFrames()[frames_ % kCameraFrames];
    std::copy(camera.begin(), camera.end(), frame_.begin());
    ++frames_;
    if (!writer_.AddFrame({work_.data(), lastSize_, tick}, true)) return false;
    vizora::CaptureFrame frame{kWidth, kHeight, vizora::kUyvy422, frame_.data()};
    lastSize_ = vizora::EncodeFrame(jpeg_, work_.data(), work_.size(), frame, false);
    return lastSize_ > 0 && writer_.AddFrame({work_.data(), lastSize_, tick}, false);
  }

  void Finish() {
    writer_.Close();
    unlink(ScratchFile().c_str());
  }
  uint32_t lastSize() const { return lastSize_; }

 private:
  std::string ScratchFile() const {
    return ::ScratchFile(encoder_ == Encoder::kBuiltin ? "builtin" : encoder_ == Encoder::kOvlenc ? "ovlenc" : "writer");
  }

  Encoder encoder_;
  vizora::BuiltinJpegEncoder builtin_;
  vizora::JpegFrontEnd jpeg_;
  BenchSoundInput microphone_;
  vizora::SoundCapture capture_{microphone_};
  vizora::AviWriter writer_{capture_};
  std::vector<uint8_t> work_, frame_, sound_;
  uint32_t frames_ = 0;
  uint32_t lastSize_ = 0;
};

// The peer: libyuv to planar 4:2:0, TurboJPEG, plain writes of picture and sound.
class TurboRecorder {
 public:
  TurboRecorder()
      : y_(static_cast<size_t>(kWidth) * kHeight), cb_(y_.size() / 4), cr_(y_.size() / 4),
        frame_(static_cast<size_t>(kWidth) * kHeight * 2), output_(tjBufSize(kWidth, kHeight, TJSAMP_420)),
        sound_(kSoundBytesPerFrame, 0), tj_(tjInitCompress()) {}
  ~TurboRecorder() { tjDestroy(tj_); }

  bool Start() {
    frames_ = 0;
    fd_ = open(ScratchFile("turbo").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }

  bool Record() {
    const std::vector<uint8_t>& camera = CameraFrames()[frames_++ % kCameraFrames];
    std::copy(camera.begin(), camera.end(), frame_.begin());
    libyuv::UYVYToI420(frame_.data(), kWidth * 2, y_.data(), kWidth, cb_.data(), kWidth / 2, cr_.data(), kWidth / 2,
                       kWidth, kHeight);
    const unsigned char* planes[3] = {y_.data(), cb_.data(), cr_.data()};
    const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    unsigned char* buffer = output_.data();
    size_ = output_.size();
    if (tjCompressFromYUVPlanes(tj_, planes, kWidth, strides, kHeight, TJSAMP_420, &buffer, &size_, kQuality,
                                TJFLAG_NOREALLOC) != 0) {
      return false;
    }
    return write(fd_, output_.data(), size_) == static_cast<ssize_t>(size_) &&
           write(fd_, sound_.data(), sound_.size()) == static_cast<ssize_t>(sound_.size());
  }

  void Finish() {
    close(fd_);
    unlink(ScratchFile("turbo").c_str());
  }
  uint32_t lastSize() const { return static_cast<uint32_t>(size_); }

 private:
  std::vector<uint8_t> y_, cb_, cr_, frame_;
  std::vector<unsigned char> output_;
  std::vector<uint8_t> sound_;
  tjhandle tj_;
  int fd_ = -1;
  int frames_ = 0;
  unsigned long size_ = 0;
};

template <class Recorder, class... Args>
void PerFrame(benchmark::State& state, Args... args) {
  Recorder recorder(args...);
  if (!recorder.Start()) {
    state.SkipWithError("could not start recording");
    return;
  }
  for (auto _ : state) {
    if (!recorder.Record()) {
      state.SkipWithError("recording failed");
      break;
    }
  }
  state.counters["jpeg_bytes"] = recorder.lastSize();
  recorder.Finish();
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds for `seconds` of movie, from start to the closed file.
template <class Recorder>
double MovieCost(Recorder& recorder, int seconds) {
  const double start = ThreadSeconds();
  if (!recorder.Start()) return NAN;
  for (int i = 0; i < seconds * kFramesPerSecond; ++i) {
    if (!recorder.Record()) return NAN;
  }
  recorder.Finish();
  return (ThreadSeconds() - start) / seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void CompareSharesOfACore() {
  constexpr int kRounds = 7, kSeconds = 10;
  VizoraRecorder builtin(VizoraRecorder::Encoder::kBuiltin);
  VizoraRecorder ovlenc(VizoraRecorder::Encoder::kOvlenc);
  VizoraRecorder writerOnly(VizoraRecorder::Encoder::kNone);
  TurboRecorder turbo;
  std::vector<double> builtinCost, ovlencCost, writerCost, turboCost;
  // The paths take turns, so load that comes and goes on a shared machine hits all.
  for (int round = 0; round < kRounds; ++round) {
    builtinCost.push_back(MovieCost(builtin, kSeconds));
    ovlencCost.push_back(MovieCost(ovlenc, kSeconds));
    writerCost.push_back(MovieCost(writerOnly, kSeconds));
    turboCost.push_back(MovieCost(turbo, kSeconds));
  }
  const double peer = Median(turboCost);
  std::printf("\n640x480 packed 4:2:2 at 25 fps, 4:2:0 quality %d, 8000 Hz sound; medians of %d paired runs of %d s\n",
              kQuality, kRounds, kSeconds);
  std::printf("%-34s %12s %10s %12s\n", "path", "ms/movie s", "one core", "peer ratio");
  auto row = [peer](const char* name, double cost) {
    std::printf("%-34s %12.2f %9.2f%% %12.2f\n", name, cost * 1e3, cost * 100, peer / cost);
  };
  row("built-in encoder + AVI writer", Median(builtinCost));
  row("Ovlenc + AVI writer", Median(ovlencCost));
  row("libyuv + libjpeg-turbo + write", peer);
  std::printf("%-34s %12.2f %9.2f%%\n", "of which the AVI writer and sound", Median(writerCost) * 1e3,
              Median(writerCost) * 100);
}

}  // namespace

int main(int argc, char** argv) {
  CameraFrames();  // made before anything is timed
  benchmark::RegisterBenchmark("Frame/BuiltinEncoderAviWriter", PerFrame<VizoraRecorder, VizoraRecorder::Encoder>,
                               VizoraRecorder::Encoder::kBuiltin)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Frame/OvlencAviWriter", PerFrame<VizoraRecorder, VizoraRecorder::Encoder>,
                               VizoraRecorder::Encoder::kOvlenc)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Frame/LibyuvTurboJpegWrite", PerFrame<TurboRecorder>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Frame/AviWriterOnly", PerFrame<VizoraRecorder, VizoraRecorder::Encoder>,
                               VizoraRecorder::Encoder::kNone)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  CompareSharesOfACore();
  return 0;
}

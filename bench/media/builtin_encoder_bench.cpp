// The built-in encoder against the way a libjpeg-turbo user codes a camera frame:
// libyuv's UYVYToI420 to planar 4:2:0, then tjCompressFromYUVPlanes (4:2:0). Both
// code natural-looking packed 4:2:2 camera frames of 640x480 and 1280x960 as 4:2:0
// at quality 85, in the same run. Google Benchmark reports each side; then a table
// gives, from a paired run in which the two take turns, the throughput ratio
// (libjpeg-turbo path time / built-in time, above 1 means the built-in encoder is
// faster), each stream's size and the PSNR of its decoded luma against the frame's.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <turbojpeg.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "media/builtin_encoder.h"

namespace {

constexpr int kQuality = 85;

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// A camera frame: broad lighting gradients, soft shapes, fine texture, sensor noise.
std::vector<uint8_t> MakeCameraFrame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      uint8_t* word = &frame[(static_cast<size_t>(y) * width + x) * 2];
      for (int i = 0; i < 2; ++i) {
        const int px = x + i;
        const double fx = px / static_cast<double>(width), fy = y / static_cast<double>(height);
        const double light = 60 * fx + 40 * fy;
        const double shapes = 45 * std::sin(fx * 7.1) * std::cos(fy * 5.3) + 25 * std::sin((fx + 2 * fy) * 19.0);
        const double texture = 10 * std::sin(px * 0.9) * std::sin(y * 1.3);
        const double noise = static_cast<int>(Hash(static_cast<uint32_t>(y * width + px)) % 9) - 4;
        word[1 + 2 * i] = clamp(70 + light + shapes + texture + noise);
      }
      const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
      word[0] = clamp(128 + 30 * std::sin(fx * 4.0 + 1) + 10 * std::cos(fy * 9.0));
      word[2] = clamp(128 + 25 * std::cos(fy * 3.0) - 15 * std::sin(fx * 6.0 + fy * 4.0));
    }
  return frame;
}

struct BuiltinCoder {
  BuiltinCoder(int width, int height, const std::vector<uint8_t>& frame)
      : frame_(frame), output_(vizora::BuiltinStreamCapacity(width, height)) {
    vizora::CreateBuiltinEncoder(encoder_);
    vizora::ConfigureBuiltinEncoder(encoder_, width, height, 1, 1, vizora::kSampling420, 0, kQuality);
    capture_ = vizora::CaptureFrame{static_cast<uint32_t>(width), static_cast<uint32_t>(height), vizora::kUyvy422,
                                    frame_.data()};
  }
  // A photo's whole stream, header included, as the peer writes it.
  bool Encode() {
    length_ = vizora::EncodeBuiltin(encoder_, output_.data(), output_.size(), capture_, true);
    return length_ != 0;
  }
  std::vector<uint8_t> Stream() const { return {output_.begin(), output_.begin() + length_}; }

  std::vector<uint8_t> frame_;
  vizora::BuiltinJpegEncoder encoder_;
  vizora::CaptureFrame capture_{};
  std::vector<uint8_t> output_;
  uint32_t length_ = 0;
};

struct TurboCoder {
  TurboCoder(int width, int height, const std::vector<uint8_t>& frame)
      : width_(width), height_(height), frame_(frame), y_(static_cast<size_t>(width) * height),
        cb_(static_cast<size_t>(width / 2) * (height / 2)), cr_(cb_.size()),
        output_(tjBufSize(width, height, TJSAMP_420)), tj_(tjInitCompress()) {}
  ~TurboCoder() { tjDestroy(tj_); }
  bool Encode() {
    libyuv::UYVYToI420(frame_.data(), width_ * 2, y_.data(), width_, cb_.data(), width_ / 2, cr_.data(), width_ / 2,
                       width_, height_);
    const unsigned char* planes[3] = {y_.data(), cb_.data(), cr_.data()};
    const int strides[3] = {width_, width_ / 2, width_ / 2};
    unsigned char* buffer = output_.data();
    size_ = output_.size();
    return tjCompressFromYUVPlanes(tj_, planes, width_, strides, height_, TJSAMP_420, &buffer, &size_, kQuality,
                                   TJFLAG_NOREALLOC) == 0;
  }
  std::vector<uint8_t> Stream() const { return {output_.begin(), output_.begin() + static_cast<long>(size_)}; }

  int width_, height_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> y_, cb_, cr_;
  std::vector<unsigned char> output_;
  tjhandle tj_;
  unsigned long size_ = 0;
};

template <class Coder>
void Run(benchmark::State& state, int width, int height) {
  Coder coder(width, height, MakeCameraFrame(width, height));
  for (auto _ : state) {
    if (!coder.Encode()) state.SkipWithError("encode failed");
  }
  state.counters["bytes"] = static_cast<double>(coder.Stream().size());
  state.SetItemsProcessed(state.iterations() * width * height);
}

// PSNR of the stream's decoded luma against the frame's.
double LumaPsnr(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& frame, int width, int height) {
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> y(static_cast<size_t>(width) * height), cb(y.size() / 4), cr(y.size() / 4);
  unsigned char* planes[3] = {y.data(), cb.data(), cr.data()};
  int strides[3] = {width, width / 2, width / 2};
  const int failed = tjDecompressToYUVPlanes(tj, stream.data(), stream.size(), planes, width, strides, height,
                                             TJFLAG_ACCURATEDCT);
  tjDestroy(tj);
  if (failed) return 0;
  double squares = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    const double e = static_cast<double>(y[i]) - frame[2 * i + 1];
    squares += e * e;
  }
  return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(y.size())));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Compare(int width, int height) {
  const std::vector<uint8_t> frame = MakeCameraFrame(width, height);
  BuiltinCoder builtin(width, height, frame);
  TurboCoder turbo(width, height, frame);
  // The thread's own processor time: other jobs on a shared machine stretch the wall
  // clock far more than they stretch it.
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  auto turn = [&now](auto& coder) {
    const double start = now();
    for (int i = 0; i < 5; ++i) coder.Encode();
    return (now() - start) / 5;
  };
  // The two take turns, so load that comes and goes on a shared machine hits both.
  std::vector<double> builtinTimes, turboTimes;
  for (int round = 0; round < 21; ++round) {
    builtinTimes.push_back(turn(builtin));
    turboTimes.push_back(turn(turbo));
  }
  const double builtinTime = Median(builtinTimes), turboTime = Median(turboTimes);
  const std::vector<uint8_t> builtinStream = builtin.Stream(), turboStream = turbo.Stream();
  const double builtinPsnr = LumaPsnr(builtinStream, frame, width, height);
  const double turboPsnr = LumaPsnr(turboStream, frame, width, height);
  std::printf("%4dx%-4d  %6.2f   %7.3f %7.3f   %7zu %7zu (%+5.1f%%)   %6.2f %6.2f (%+5.2f dB)\n", width, height,
              turboTime / builtinTime, builtinTime * 1e3, turboTime * 1e3, builtinStream.size(), turboStream.size(),
              100.0 * (static_cast<double>(builtinStream.size()) / static_cast<double>(turboStream.size()) - 1),
              builtinPsnr, turboPsnr, builtinPsnr - turboPsnr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::pair<int, int> sizes[] = {{640, 480}, {1280, 960}};
  for (auto [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("Builtin/" + size).c_str(), Run<BuiltinCoder>, w, h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LibyuvTurboJpeg/" + size).c_str(), Run<TurboCoder>, w, h)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nquality %d, 4:2:0 from packed 4:2:2; medians of 21 paired turns, thread time\n", kQuality);
  std::printf("%-9s  %6s   %7s %7s   %7s %7s %9s   %6s %6s\n", "size", "ratio", "ms", "peer ms", "bytes", "peer",
              "", "PSNR", "peer");
  for (auto [w, h] : sizes) Compare(w, h);
  return 0;
}

// Ovlenc against libjpeg-turbo (TurboJPEG) on the same pictures, in the same run:
// natural 640x480 and 1280x960 pictures, planar 4:2:0 (kind 1) and packed 4:2:2
// coded as 4:2:0 (kind 8), quality 75 and 85, baseline and progressive. The peer
// always takes planar 4:2:0 (it has no packed input). Google Benchmark reports each
// side's throughput; then a table gives, from a paired run in which the two take
// turns, the throughput ratio (Ovlenc / libjpeg-turbo, above 1 means Ovlenc is
// faster) and the size ratio of the streams. A word after the benchmark flags
// limits the table (e.g. "kind1/q75").
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/ovlenc.h"

namespace {

struct Config {
  int width, height, kind, quality, mode;
  std::string Name() const {
    return std::to_string(width) + "x" + std::to_string(height) + "/kind" + std::to_string(kind) + "/q" +
           std::to_string(quality) + (mode == OVLENC_PROGRESSIVE ? "/progressive" : "/baseline");
  }
};

struct Picture {
  std::vector<uint8_t> y, cb, cr;  // planar 4:2:0
  std::vector<uint8_t> packed;     // Y0 Cb Y1 Cr
  std::vector<uint8_t> planar;     // Y, Cb, Cr back to back
};

Picture MakePicture(int width, int height) {
  Picture p;
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(static_cast<size_t>(width / 2) * (height / 2));
  p.cr.resize(p.cb.size());
  uint32_t noise = 1;
  auto texture = [&] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<int>(noise >> 28) - 8;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(
          128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.021) + 30 * std::sin((x + y) * 0.07) + texture(), 0.0, 255.0));
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      p.cb[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(128 + 40 * std::sin(x * 0.03 + 1));
      p.cr[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(128 + 40 * std::cos(y * 0.025));
    }
  p.planar = p.y;
  p.planar.insert(p.planar.end(), p.cb.begin(), p.cb.end());
  p.planar.insert(p.planar.end(), p.cr.begin(), p.cr.end());
  p.packed.resize(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      uint8_t* o = &p.packed[(static_cast<size_t>(y) * width + x) * 2];
      const size_t c = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
      o[0] = p.y[static_cast<size_t>(y) * width + x];
      o[1] = p.cb[c];
      o[2] = p.y[static_cast<size_t>(y) * width + x + 1];
      o[3] = p.cr[c];
    }
  return p;
}

JpegEncoderFactory Factory() {
  static JpegEncoderFactory factory = [] {
    void* library = dlopen(OVLENC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<JpegEncoderFactory>(dlsym(library, "Ovlenc")) : nullptr;
  }();
  return factory;
}

// One picture coded again and again by Ovlenc, through the factory and Encode.
class OvlencCoder {
 public:
  OvlencCoder(const Config& c, const Picture& picture)
      : input_(c.kind == OVLENC_INPUT_YUYV_TO_420 ? picture.packed.data() : picture.planar.data()) {
    JpegEncoderParams params{};
    params.width = c.width;
    params.height = c.height;
    params.precision = 8;
    params.inputKind = c.kind;
    params.quality = c.quality;
    params.codingMode = c.mode;
    if (!Factory() || Factory()(&encoder_, &params) != 0) return;
    int32_t estimate = 0;
    encoder_->GetProperty(encoder_, OVLENC_PROPERTY_SIZE_ESTIMATE, &estimate);
    output_.resize(static_cast<size_t>(estimate));
  }
  ~OvlencCoder() {
    if (encoder_) encoder_->Destroy(encoder_);
  }
  bool Encode() {
    return encoder_ && encoder_->Encode(encoder_, input_, output_.data(), &length_) == 0;
  }
  size_t bytes() const { return length_; }

 private:
  JpegEncoder* encoder_ = nullptr;
  const uint8_t* input_;
  std::vector<uint8_t> output_;
  uint32_t length_ = 0;
};

// The same picture through TurboJPEG: planar 4:2:0 in, its progressive flag for
// progressive streams.
class TurboCoder {
 public:
  TurboCoder(const Config& c, const Picture& picture)
      : config_(c), planes_{picture.y.data(), picture.cb.data(), picture.cr.data()},
        strides_{c.width, c.width / 2, c.width / 2}, output_(tjBufSize(c.width, c.height, TJSAMP_420)),
        tj_(tjInitCompress()) {}
  ~TurboCoder() { tjDestroy(tj_); }
  bool Encode() {
    unsigned char* buffer = output_.data();
    size_ = output_.size();
    const int flags = TJFLAG_NOREALLOC | (config_.mode == OVLENC_PROGRESSIVE ? TJFLAG_PROGRESSIVE : 0);
    return tjCompressFromYUVPlanes(tj_, planes_, config_.width, strides_, config_.height, TJSAMP_420, &buffer,
                                   &size_, config_.quality, flags) == 0;
  }
  size_t bytes() const { return size_; }

 private:
  Config config_;
  const unsigned char* planes_[3];
  int strides_[3];
  std::vector<unsigned char> output_;
  tjhandle tj_;
  unsigned long size_ = 0;
};

template <class Coder>
void Run(benchmark::State& state, Config c) {
  const Picture picture = MakePicture(c.width, c.height);
  Coder coder(c, picture);
  for (auto _ : state) {
    if (!coder.Encode()) state.SkipWithError("encode failed");
  }
  state.counters["bytes"] = static_cast<double>(coder.bytes());
  state.SetItemsProcessed(state.iterations() * c.width * c.height);
}

struct Comparison {
  double speedRatio;  // Ovlenc throughput / libjpeg-turbo throughput
  double sizeRatio;   // Ovlenc bytes / libjpeg-turbo bytes
};

// The two coders take turns, a few pictures each, and each keeps its fastest turn:
// on a shared machine, load that comes and goes then hits both alike.
Comparison Compare(const Config& c) {
  const Picture picture = MakePicture(c.width, c.height);
  OvlencCoder ovlenc(c, picture);
  TurboCoder turbo(c, picture);
  using Clock = std::chrono::steady_clock;
  auto turn = [](auto& coder) {
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) coder.Encode();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double ovlencBest = 1e9, turboBest = 1e9;
  for (int round = 0; round < 15; ++round) {
    ovlencBest = std::min(ovlencBest, turn(ovlenc));
    turboBest = std::min(turboBest, turn(turbo));
  }
  return {turboBest / ovlencBest, static_cast<double>(ovlenc.bytes()) / static_cast<double>(turbo.bytes())};
}

std::vector<Config> Configs() {
  std::vector<Config> configs;
  for (int size : {640, 1280})
    for (int kind : {1, 8})
      for (int quality : {75, 85})
        for (int mode : {OVLENC_BASELINE, OVLENC_PROGRESSIVE})
          configs.push_back({size, size * 3 / 4, kind, quality, mode});
  return configs;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Config& c : Configs()) {
    benchmark::RegisterBenchmark(("Ovlenc/" + c.Name()).c_str(), Run<OvlencCoder>, c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TurboJpeg/" + c.Name()).c_str(), Run<TurboCoder>, c)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The table covers the pictures whose names contain the first argument left over
  // (all when none).
  const std::string only = argc > 1 ? argv[1] : "";
  std::printf("\n%-36s %12s %12s\n", "picture", "speed ratio", "size ratio");
  for (const Config& c : Configs()) {
    if (c.Name().find(only) == std::string::npos) continue;
    const Comparison r = Compare(c);
    std::printf("%-36s %12.2f %12.3f\n", c.Name().c_str(), r.speedRatio, r.sizeRatio);
  }
  benchmark::Shutdown();
  return 0;
}

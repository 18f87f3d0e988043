// Ovlenc against libjpeg-turbo (TurboJPEG) on the same pictures, in the same run:
// natural 640x480 and 1280x960 pictures, planar 4:2:0 (kind 1) and packed 4:2:2
// coded as 4:2:0 (kind 8), quality 75 and 85, baseline and progressive. The peer
// always takes planar 4:2:0 (it has no packed input). At the end a table gives the
// throughput ratio (Ovlenc / libjpeg-turbo, above 1 means Ovlenc is faster) and the
// size ratio of the streams. Run with --benchmark_repetitions=5 on a busy machine:
// the table takes each side's fastest repetition.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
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

std::map<std::string, double> gSeconds;  // per iteration
std::map<std::string, double> gBytes;

void BM_Ovlenc(benchmark::State& state, Config c) {
  const Picture picture = MakePicture(c.width, c.height);
  JpegEncoderParams params{};
  params.width = c.width;
  params.height = c.height;
  params.precision = 8;
  params.inputKind = c.kind;
  params.quality = c.quality;
  params.codingMode = c.mode;
  JpegEncoder* encoder = nullptr;
  if (!Factory() || Factory()(&encoder, &params) != 0) {
    state.SkipWithError("Ovlenc factory failed");
    return;
  }
  int32_t estimate = 0;
  encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &estimate);
  std::vector<uint8_t> output(static_cast<size_t>(estimate));
  const uint8_t* input = c.kind == OVLENC_INPUT_YUYV_TO_420 ? picture.packed.data() : picture.planar.data();
  uint32_t length = 0;
  for (auto _ : state) {
    if (encoder->Encode(encoder, input, output.data(), &length) != 0) state.SkipWithError("Encode failed");
    benchmark::DoNotOptimize(output.data());
  }
  encoder->Destroy(encoder);
  state.counters["bytes"] = length;
  state.SetItemsProcessed(state.iterations() * c.width * c.height);
}

void BM_TurboJpeg(benchmark::State& state, Config c) {
  const Picture picture = MakePicture(c.width, c.height);
  tjhandle tj = tjInitCompress();
  const unsigned char* planes[3] = {picture.y.data(), picture.cb.data(), picture.cr.data()};
  const int strides[3] = {c.width, c.width / 2, c.width / 2};
  std::vector<unsigned char> output(tjBufSize(c.width, c.height, TJSAMP_420));
  unsigned long size = 0;
  const int flags = TJFLAG_NOREALLOC | (c.mode == OVLENC_PROGRESSIVE ? TJFLAG_PROGRESSIVE : 0);
  for (auto _ : state) {
    unsigned char* buffer = output.data();
    size = output.size();
    if (tjCompressFromYUVPlanes(tj, planes, c.width, strides, c.height, TJSAMP_420, &buffer, &size, c.quality,
                                flags) != 0) {
      state.SkipWithError(tjGetErrorStr2(tj));
    }
    benchmark::DoNotOptimize(buffer);
  }
  tjDestroy(tj);
  state.counters["bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * c.width * c.height);
}

// Remembers each run's CPU time (steadier than wall time on a shared machine) and
// stream size for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      // The fastest repetition: the least disturbed by other work on the machine.
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (!gSeconds.count(name) || seconds < gSeconds[name]) gSeconds[name] = seconds;
      const auto bytes = run.counters.find("bytes");
      if (bytes != run.counters.end()) gBytes[name] = bytes->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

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
    benchmark::RegisterBenchmark(("Ovlenc/" + c.Name()).c_str(), BM_Ovlenc, c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TurboJpeg/" + c.Name()).c_str(), BM_TurboJpeg, c)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-36s %12s %12s\n", "picture", "speed ratio", "size ratio");
  for (const Config& c : Configs()) {
    const std::string ours = "Ovlenc/" + c.Name(), peer = "TurboJpeg/" + c.Name();
    if (!gSeconds.count(ours) || !gSeconds.count(peer)) continue;
    std::printf("%-36s %12.2f %12.3f\n", c.Name().c_str(), gSeconds[peer] / gSeconds[ours],
                gBytes[ours] / gBytes[peer]);
  }
  benchmark::Shutdown();
  return 0;
}

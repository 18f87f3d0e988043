// The preview conversion against libyuv on the same job, in the same run: a natural
// 640x480 packed 4:2:2 camera frame (bytes Cb, Y0, Cr, Y1) into a 480x640 RGB565
// preview, for each screen mode (ordinary 3, 4, 1, 2 and the PXA27x 5, 6) and each
// rotation. libyuv has no packed-to-RGB565 kernel that scales and turns, so it runs
// its chain of whole-picture passes, nearest-neighbour (its fastest filter), in two
// forms: through planar 4:2:0 (UYVYToI420, I420Scale, I420Rotate, I420ToRGB565) and
// through ARGB (UYVYToARGB, ARGBScale, ARGBRotate, ARGBToRGB565); grey through the luma
// plane alone (UYVYToY, ScalePlane, RotatePlane, then I420ToRGB565 over neutral
// chroma or J400ToARGB and ARGBToRGB565). Passes a job does not need (a 1:1 scale, no
// turn) are left out, and the preview is cleared where ours clears it. The table at
// the end sets the faster libyuv form against ours: ratio = libyuv time / ours, above
// 1 means Vizora is faster. On a busy machine run with --benchmark_repetitions=5; the
// table takes each side's fastest repetition.
#include <benchmark/benchmark.h>

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/frame.h"
#include "image/image_buffer.h"
#include "image/preview_conversion.h"
#include "image/preview_kernels.h"

namespace {

using vizora::CaptureFrame;
using vizora::ImageBuffer;
using vizora::PreviewFit;

constexpr int kFrameWidth = 640, kFrameHeight = 480;
constexpr int kPreviewWidth = 480, kPreviewHeight = 640;
constexpr int kModes[] = {3, 4, 1, 2, 5, 6};

struct Config {
  int mode, rotation;
  std::string Name() const { return "mode" + std::to_string(mode) + "/rotation" + std::to_string(rotation); }
};

// Smooth shading, edges and a little sensor noise; chroma varies slowly.
std::vector<uint8_t> NaturalFrame() {
  std::vector<uint8_t> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight * 2);
  uint32_t noise = 1;
  auto texture = [&] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<int>(noise >> 28) - 8;
  };
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; x += 2) {
      uint8_t* pair = &frame[(static_cast<size_t>(y) * kFrameWidth + x) * 2];
      auto luma = [&](int px) {
        return static_cast<uint8_t>(std::clamp(
            128 + 60 * std::sin(px * 0.013) * std::cos(y * 0.021) + 30 * std::sin((px + y) * 0.07) + texture(), 0.0,
            255.0));
      };
      pair[0] = static_cast<uint8_t>(128 + 40 * std::sin(x * 0.015 + 1));
      pair[1] = luma(x);
      pair[2] = static_cast<uint8_t>(128 + 40 * std::cos(y * 0.025));
      pair[3] = luma(x + 1);
    }
  }
  return frame;
}

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame = NaturalFrame();
  return frame;
}

std::map<std::string, double> gSeconds;  // per iteration

void BM_Vizora(benchmark::State& state, Config c) {
  std::vector<uint8_t> frameBytes = Frame();
  const CaptureFrame frame{kFrameWidth, kFrameHeight, vizora::kUyvy422, frameBytes.data()};
  ImageBuffer preview;
  preview.Resize(kPreviewWidth, kPreviewHeight);
  std::vector<uint8_t> scratch(frameBytes.size() * 3 / 4);
  for (auto _ : state) {
    vizora::ConvertFrameToPreview(preview, frame, c.rotation, c.mode, scratch.data());
    benchmark::DoNotOptimize(preview.pixels());
    benchmark::ClobberMemory();
  }
  state.SetLabel(vizora::ActivePreviewKernels().name);
}

// What the libyuv chains share: where the picture goes and how big it is.
struct PeerJob {
  explicit PeerJob(Config c) : fit(vizora::FitFrameToPreview(kPreviewWidth, kPreviewHeight, kFrameWidth,
                                                              kFrameHeight, c.rotation, c.mode)) {
    preview.Resize(kPreviewWidth, kPreviewHeight);
    // Our rotations in libyuv's terms: "None" shows the frame turned counter-clockwise.
    static constexpr libyuv::RotationMode kModesForRotation[4] = {libyuv::kRotate270, libyuv::kRotate0,
                                                                   libyuv::kRotate90, libyuv::kRotate180};
    turn = kModesForRotation[c.rotation];
    quarter = c.rotation == 0 || c.rotation == 2;
    // The picture before the turn, in the frame's own axes.
    sw = fit.fitA;
    sh = fit.fitB;
    scaled = sw != kFrameWidth || sh != kFrameHeight;
    tw = quarter ? sh : sw;
    th = quarter ? sw : sh;
  }
  uint8_t* Origin() {
    return reinterpret_cast<uint8_t*>(preview.pixels() + static_cast<ptrdiff_t>(fit.row) * kPreviewWidth + fit.column);
  }
  void ClearIfUncovered() {
    if (fit.clear) std::memset(preview.pixels(), 0, preview.byteSize());
  }
  PreviewFit fit;
  ImageBuffer preview;
  libyuv::RotationMode turn;
  bool quarter, scaled;
  int sw, sh, tw, th;
};

struct Planes {
  Planes(int w, int h) : y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)), v(u.size()), w(w) {}
  std::vector<uint8_t> y, u, v;
  int w;
};

void BM_LibyuvPlanar(benchmark::State& state, Config c) {
  const std::vector<uint8_t>& frame = Frame();
  PeerJob job(c);
  Planes full(kFrameWidth, kFrameHeight), scaled(job.sw, job.sh), turned(job.tw, job.th);
  std::vector<uint8_t> neutral(kFrameWidth, 128);  // chroma for grey, one row read again and again
  const bool gray = job.fit.mode == 1;
  for (auto _ : state) {
    job.ClearIfUncovered();
    if (gray) {
      libyuv::UYVYToY(frame.data(), 2 * kFrameWidth, full.y.data(), kFrameWidth, kFrameWidth, kFrameHeight);
    } else {
      libyuv::UYVYToI420(frame.data(), 2 * kFrameWidth, full.y.data(), kFrameWidth, full.u.data(), kFrameWidth / 2,
                         full.v.data(), kFrameWidth / 2, kFrameWidth, kFrameHeight);
    }
    Planes* source = &full;
    if (job.scaled) {
      if (gray) {
        libyuv::ScalePlane(full.y.data(), kFrameWidth, kFrameWidth, kFrameHeight, scaled.y.data(), job.sw, job.sw,
                           job.sh, libyuv::kFilterNone);
      } else {
        libyuv::I420Scale(full.y.data(), kFrameWidth, full.u.data(), kFrameWidth / 2, full.v.data(), kFrameWidth / 2,
                          kFrameWidth, kFrameHeight, scaled.y.data(), job.sw, scaled.u.data(), job.sw / 2,
                          scaled.v.data(), job.sw / 2, job.sw, job.sh, libyuv::kFilterNone);
      }
      source = &scaled;
    }
    if (job.turn != libyuv::kRotate0) {
      if (gray) {
        libyuv::RotatePlane(source->y.data(), source->w, turned.y.data(), job.tw, job.sw, job.sh, job.turn);
      } else {
        libyuv::I420Rotate(source->y.data(), source->w, source->u.data(), source->w / 2, source->v.data(),
                           source->w / 2, turned.y.data(), job.tw, turned.u.data(), job.tw / 2, turned.v.data(),
                           job.tw / 2, job.sw, job.sh, job.turn);
      }
      source = &turned;
    }
    const uint8_t* u = gray ? neutral.data() : source->u.data();
    const uint8_t* v = gray ? neutral.data() : source->v.data();
    const int chromaStride = gray ? 0 : source->w / 2;
    libyuv::I420ToRGB565(source->y.data(), source->w, u, chromaStride, v, chromaStride, job.Origin(),
                         2 * kPreviewWidth, job.tw, job.th);
    benchmark::DoNotOptimize(job.preview.pixels());
    benchmark::ClobberMemory();
  }
}

void BM_LibyuvArgb(benchmark::State& state, Config c) {
  const std::vector<uint8_t>& frame = Frame();
  PeerJob job(c);
  const bool gray = job.fit.mode == 1;
  std::vector<uint8_t> full(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4);
  std::vector<uint8_t> scaled(static_cast<size_t>(job.sw) * job.sh * 4), turned(scaled.size());
  std::vector<uint8_t> luma(static_cast<size_t>(kFrameWidth) * kFrameHeight);
  std::vector<uint8_t> scaledLuma(static_cast<size_t>(job.sw) * job.sh), turnedLuma(scaledLuma.size());
  for (auto _ : state) {
    job.ClearIfUncovered();
    if (gray) {
      // The luma plane is a quarter of ARGB's bytes, so grey scales and turns it first.
      libyuv::UYVYToY(frame.data(), 2 * kFrameWidth, luma.data(), kFrameWidth, kFrameWidth, kFrameHeight);
      const uint8_t* source = luma.data();
      int stride = kFrameWidth;
      if (job.scaled) {
        libyuv::ScalePlane(source, stride, kFrameWidth, kFrameHeight, scaledLuma.data(), job.sw, job.sw, job.sh,
                           libyuv::kFilterNone);
        source = scaledLuma.data();
        stride = job.sw;
      }
      if (job.turn != libyuv::kRotate0) {
        libyuv::RotatePlane(source, stride, turnedLuma.data(), job.tw, job.sw, job.sh, job.turn);
        source = turnedLuma.data();
        stride = job.tw;
      }
      libyuv::J400ToARGB(source, stride, turned.data(), 4 * job.tw, job.tw, job.th);
      libyuv::ARGBToRGB565(turned.data(), 4 * job.tw, job.Origin(), 2 * kPreviewWidth, job.tw, job.th);
    } else {
      libyuv::UYVYToARGB(frame.data(), 2 * kFrameWidth, full.data(), 4 * kFrameWidth, kFrameWidth, kFrameHeight);
      const uint8_t* source = full.data();
      int stride = 4 * kFrameWidth;
      if (job.scaled) {
        libyuv::ARGBScale(source, stride, kFrameWidth, kFrameHeight, scaled.data(), 4 * job.sw, job.sw, job.sh,
                          libyuv::kFilterNone);
        source = scaled.data();
        stride = 4 * job.sw;
      }
      if (job.turn != libyuv::kRotate0) {
        libyuv::ARGBRotate(source, stride, turned.data(), 4 * job.tw, job.sw, job.sh, job.turn);
        source = turned.data();
        stride = 4 * job.tw;
      }
      libyuv::ARGBToRGB565(source, stride, job.Origin(), 2 * kPreviewWidth, job.tw, job.th);
    }
    benchmark::DoNotOptimize(job.preview.pixels());
    benchmark::ClobberMemory();
  }
}

// Remembers each run's CPU time (steadier than wall time on a shared machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      // The fastest repetition: the least disturbed by other work on the machine.
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (!gSeconds.count(name) || seconds < gSeconds[name]) gSeconds[name] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::vector<Config> Configs() {
  std::vector<Config> configs;
  for (int mode : kModes) {
    for (int rotation = 0; rotation < 4; ++rotation) configs.push_back({mode, rotation});
  }
  return configs;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Config& c : Configs()) {
    benchmark::RegisterBenchmark(("Vizora/" + c.Name()).c_str(), BM_Vizora, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("LibyuvPlanar/" + c.Name()).c_str(), BM_LibyuvPlanar, c)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("LibyuvArgb/" + c.Name()).c_str(), BM_LibyuvArgb, c)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nkernels: %s\n%-20s %10s %10s %10s %8s\n", vizora::ActivePreviewKernels().name, "job", "vizora us",
              "libyuv us", "via", "ratio");
  for (const Config& c : Configs()) {
    const std::string ours = "Vizora/" + c.Name();
    const std::string planar = "LibyuvPlanar/" + c.Name(), argb = "LibyuvArgb/" + c.Name();
    if (!gSeconds.count(ours) || (!gSeconds.count(planar) && !gSeconds.count(argb))) continue;
    const bool viaPlanar = !gSeconds.count(argb) || (gSeconds.count(planar) && gSeconds[planar] <= gSeconds[argb]);
    const double peer = viaPlanar ? gSeconds[planar] : gSeconds[argb];
    std::printf("%-20s %10.1f %10.1f %10s %8.2f\n", c.Name().c_str(), gSeconds[ours] * 1e6, peer * 1e6,
                viaPlanar ? "planar" : "argb", peer / gSeconds[ours]);
  }
  benchmark::Shutdown();
  return 0;
}

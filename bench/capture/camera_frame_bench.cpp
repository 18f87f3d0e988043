// The camera module's frame path, from a dequeued camera buffer to the program's
// callback (the converter, then the call), against the least any camera module must
// do with the same frame, in the same run:
//   yuyv-640x480    a 640 x 480 YUYV frame into the program's 4:2:2 byte order,
//                   against one memcpy of the frame (target: at most 1.5 times);
//   mjpeg-1280x720  a 1280 x 720 Motion-JPEG frame (4:2:2, as webcams send them) into
//                   the program's frame, against libjpeg-turbo decoding it to planar
//                   YUV alone (target: at most 1.2 times).
// The table at the end gives ratio = module time / floor time. On a busy machine run
// with --benchmark_repetitions=5; the table takes each side's fastest repetition.
#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "capture/v4l2/frame_converter.h"

namespace {

using vizora::v4l2::FrameConverter;
using vizora::v4l2::FrameLayout;

std::map<std::string, double> gSeconds;  // per iteration

// Smooth shading with edges and a little sensor noise, as YUYV.
std::vector<uint8_t> NaturalYuyv(int width, int height) {
  std::vector<uint8_t> frame(size_t(width) * height * 2);
  uint32_t noise = 1;
  auto texture = [&] {
    noise = noise * 1664525u + 1013904223u;
    return int(noise >> 28) - 8;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      uint8_t* pair = &frame[(size_t(y) * width + x) * 2];
      auto luma = [&](int px) {
        const double value = 128 + 60 * std::sin(px * 0.013) * std::cos(y * 0.021) + 30 * std::sin((px + y) * 0.07);
        return uint8_t(std::clamp(value + texture(), 0.0, 255.0));
      };
      pair[0] = luma(x);
      pair[1] = uint8_t(128 + 40 * std::sin(x * 0.015 + 1));
      pair[2] = luma(x + 1);
      pair[3] = uint8_t(128 + 40 * std::cos(y * 0.025));
    }
  }
  return frame;
}

std::vector<uint8_t> NaturalJpeg(int width, int height) {
  const std::vector<uint8_t> yuyv = NaturalYuyv(width, height);
  std::vector<uint8_t> y(size_t(width) * height), u(y.size() / 2), v(y.size() / 2);
  for (size_t i = 0; i < y.size() / 2; ++i) {
    y[2 * i] = yuyv[4 * i];
    u[i] = yuyv[4 * i + 1];
    y[2 * i + 1] = yuyv[4 * i + 2];
    v[i] = yuyv[4 * i + 3];
  }
  tjhandle encoder = tjInitCompress();
  const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {width, width / 2, width / 2};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompressFromYUVPlanes(encoder, planes, width, strides, height, TJSAMP_422, &jpeg, &size, 90, 0);
  std::vector<uint8_t> bytes(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return bytes;
}

int32_t Deliver(uint8_t* data, uint32_t byteCount, int32_t*) {
  benchmark::DoNotOptimize(data);
  benchmark::DoNotOptimize(byteCount);
  return 1;
}

void RunModule(benchmark::State& state, uint32_t fourcc, int width, int height, std::vector<uint8_t> frame) {
  FrameConverter converter;
  const FrameLayout layout{fourcc, uint32_t(width), uint32_t(height), 0, {0, 0, width, height},
                           uint32_t(width), uint32_t(height), false};
  if (!converter.Configure(layout)) {
    state.SkipWithError(converter.problem());
    return;
  }
  int32_t unused = 0;
  for (auto _ : state) {
    uint8_t* window = converter.Convert(frame.data(), frame.size());
    Deliver(window, uint32_t(converter.windowBytes()), &unused);
    benchmark::ClobberMemory();
  }
}

void BM_ModuleYuyv(benchmark::State& state) { RunModule(state, V4L2_PIX_FMT_YUYV, 640, 480, NaturalYuyv(640, 480)); }

void BM_MemcpyYuyv(benchmark::State& state) {
  const std::vector<uint8_t> frame = NaturalYuyv(640, 480);
  std::vector<uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void BM_ModuleMjpeg(benchmark::State& state) {
  RunModule(state, V4L2_PIX_FMT_MJPEG, 1280, 720, NaturalJpeg(1280, 720));
}

void BM_DecodeMjpeg(benchmark::State& state) {
  const std::vector<uint8_t> jpeg = NaturalJpeg(1280, 720);
  std::vector<uint8_t> y(1280 * 720), u(y.size() / 2), v(y.size() / 2);
  unsigned char* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {1280, 640, 640};
  tjhandle decoder = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompressToYUVPlanes(decoder, jpeg.data(), jpeg.size(), planes, 1280, strides, 720,
                                TJFLAG_STOPONWARNING) != 0) {
      state.SkipWithError(tjGetErrorStr2(decoder));
      break;
    }
    benchmark::ClobberMemory();
  }
  tjDestroy(decoder);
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

struct Job {
  const char* name;
  const char* module;
  const char* floor;
  double target;
};
constexpr Job kJobs[] = {{"yuyv-640x480", "Module/yuyv-640x480", "Memcpy/yuyv-640x480", 1.5},
                         {"mjpeg-1280x720", "Module/mjpeg-1280x720", "Decode/mjpeg-1280x720", 1.2}};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark(kJobs[0].module, BM_ModuleYuyv)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(kJobs[0].floor, BM_MemcpyYuyv)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(kJobs[1].module, BM_ModuleMjpeg)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(kJobs[1].floor, BM_DecodeMjpeg)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-16s %10s %10s %8s %8s\n", "job", "module us", "floor us", "ratio", "target");
  for (const Job& job : kJobs) {
    if (!gSeconds.count(job.module) || !gSeconds.count(job.floor)) continue;
    const double ratio = gSeconds[job.module] / gSeconds[job.floor];
    std::printf("%-16s %10.1f %10.1f %8.2f %8.2f\n", job.name, gSeconds[job.module] * 1e6, gSeconds[job.floor] * 1e6,
                ratio, job.target);
  }
  benchmark::Shutdown();
  return 0;
}

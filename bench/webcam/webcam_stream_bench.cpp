// The webcam path end to end on loopback: the sender class hands 640x480 pictures at
// 25 frames per second to vizora-receiver (headless), whose HTTP viewers take them from
// /stream.mjpg. Measured: the time from the hand-over to the picture's arrival at the
// viewers (median and 95th percentile over every picture at every viewer), and the
// receiver's share of one core, with 1 and with 10 viewers.
// Targets: median below 30 ms; the receiver below 10 % of one core with 10 viewers.
// The same measured from the real program's frame tick: program_stream_bench.cpp.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_measures.h"
#include "colour_bars.h"
#include "loopback.h"
#include "mjpeg_viewer.h"
#include "receiver_process.h"
#include "webcam/webcam_sender.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vizora;
using namespace vizora::testing;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerSecond = 25;
constexpr int kSeconds = 10;
// The picture's number travels in a comment segment right behind APP0.
constexpr size_t kCommentOffset = 20;
constexpr size_t kNumberOffset = kCommentOffset + 4;

// A camera-like picture: colour bars with sensor noise (about the size of a camera
// frame at the video quality).
std::vector<uint8_t> ScenePicture() {
  std::vector<uint8_t> bars = ColourBarsJpeg(kWidth, kHeight, 95);
  int width = 0, height = 0;
  std::vector<uint8_t> rgb = DecodeToRgb(bars, width, height);
  uint32_t state = 12345;
  for (auto& value : rgb) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<uint8_t>(std::clamp(int{value} + static_cast<int>(state >> 26) - 32, 0, 255));
  }
  tjhandle encoder = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_422, 75, 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  // Room for the number: FF FE, length 10, 8 bytes.
  const uint8_t comment[4] = {0xFF, 0xFE, 0x00, 0x0A};
  jpeg.insert(jpeg.begin() + kCommentOffset, 12, 0);
  std::memcpy(jpeg.data() + kCommentOffset, comment, sizeof comment);
  return jpeg;
}

}  // namespace

namespace vizora::bench {

void HandOverToHttpViewers(benchmark::State& state) {
  using namespace vizora::testing;
  const int viewerCount = static_cast<int>(state.range(0));
  const std::vector<uint8_t> picture = ScenePicture();
  const int frames = kFramesPerSecond * kSeconds;
  // Written by the sending loop, read by the viewer threads.
  std::vector<std::atomic<int64_t>> handedOver(static_cast<size_t>(frames));

  for (auto _ : state) {
    ReceiverProcess receiver;
    if (!receiver.started()) {
      state.SkipWithError("vizora-receiver did not start");
      return;
    }
    std::vector<std::unique_ptr<MjpegViewer>> viewers;
    for (int i = 0; i < viewerCount; ++i) {
      viewers.push_back(std::make_unique<MjpegViewer>());
      if (!viewers.back()->Open(receiver.httpPort())) {
        state.SkipWithError("a viewer could not open the stream");
        return;
      }
    }
    std::mutex latencyMutex;
    std::vector<double> latencies;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (auto& viewer : viewers) {
      readers.emplace_back([&, v = viewer.get()] {
        std::vector<double> mine;
        while (!stop) {
          const std::vector<uint8_t> got = v->NextPicture(200);
          if (got.size() < kNumberOffset + 8) continue;
          const Clock::time_point now = Clock::now();
          uint64_t number = 0;
          std::memcpy(&number, got.data() + kNumberOffset, sizeof number);
          if (number == 0 || number > handedOver.size()) continue;
          const Clock::time_point sent{Clock::duration(handedOver[number - 1].load())};
          mine.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
        }
        std::lock_guard lock(latencyMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }

    WebcamSender sender;
    sender.Start("127.0.0.1", receiver.senderPort());
    WaitUntil([&] { return sender.Connected(); }, 5000);
    std::vector<uint8_t> packet = PacketOf(picture, kWidth, kHeight);
    int dropped = 0;
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds(receiver.pid());
    for (int frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / kFramesPerSecond) * frame);
      if (!sender.BeginPacket()) {
        ++dropped;
        continue;
      }
      const uint64_t number = static_cast<uint64_t>(frame) + 1;
      std::memcpy(packet.data() + kPacketHeaderSize + kNumberOffset, &number, sizeof number);
      handedOver[static_cast<size_t>(frame)] = Clock::now().time_since_epoch().count();
      sender.HandOver(packet.data(), static_cast<uint32_t>(packet.size()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds(receiver.pid()) - cpuStart;
    stop = true;
    for (auto& reader : readers) reader.join();
    sender.Stop();

    state.SetIterationTime(wall);
    state.counters["jpeg_kB"] = static_cast<double>(picture.size()) / 1000.0;
    state.counters["frames_dropped_by_sender"] = dropped;
    state.counters["pictures_per_viewer"] = static_cast<double>(latencies.size()) / viewerCount;
    state.counters["latency_median_ms"] = Percentile(latencies, 0.5);
    RememberSenderClassMedian(viewerCount, Percentile(latencies, 0.5));
    state.counters["latency_p95_ms"] = Percentile(latencies, 0.95);
    state.counters["receiver_cpu_percent"] = 100.0 * cpu / wall;
  }
}

}  // namespace vizora::bench

int main(int argc, char** argv) {
  using namespace vizora::bench;
  benchmark::RegisterBenchmark("BM_HandOverToHttpViewers", HandOverToHttpViewers)
      ->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_ProgramFrameTickToHttpViewers", ProgramFrameTickToHttpViewers)
      ->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

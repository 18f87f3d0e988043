// The whole per-frame cost of the live picture: RenderFrame with the pixel-order
// exchange, the conversion into the preview, the overlay slot and the copy to the
// window's frame buffer (the display runs headless here). The time per iteration is
// the cost of one frame.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/preview_renderer.h"
#include "core/program.h"
#include "image/frame.h"
#include "platform/display.h"

namespace vizora {
namespace {

std::vector<uint8_t> NaturalFrame(uint32_t width, uint32_t height) {
  std::vector<uint8_t> frame(size_t{width} * height * 2);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; x += 2) {
      uint8_t* pair = &frame[(size_t{y} * width + x) * 2];
      pair[0] = static_cast<uint8_t>(128 + (x * 60) / width);                        // Cb
      pair[1] = static_cast<uint8_t>(16 + (x + y) * 200 / (width + height));         // Y0
      pair[2] = static_cast<uint8_t>(128 - (y * 60) / height);                       // Cr
      pair[3] = static_cast<uint8_t>((16 + (x + 1 + y) * 200 / (width + height)) ^ (x & 4));  // Y1
    }
  }
  return frame;
}

void BM_RenderFrame(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::Display display;
  if (!display.Open({{480, 640}, 1, false, "benchmark"})) {
    state.SkipWithError("no display");
    return;
  }
  Program program;
  program.renderer.screen = &display;
  SetScreenLists(program.settings, false);
  program.settings.PixelOrder.current = 1;  // the exchange is part of the cost on such cameras
  program.preview.Resize(480, 640);
  program.still.Resize(480, 640);
  program.work.Resize(640, 480);
  program.renderer.screenOwned = true;
  program.renderer.displayMode = kDisplayLive;
  std::vector<uint8_t> frame = NaturalFrame(width, height);
  for (auto _ : state) {
    SharedCaptureFrame() = CaptureFrame{width, height, kUyvy422, nullptr};
    benchmark::DoNotOptimize(RenderFrameFor(program, frame.data(), static_cast<uint32_t>(frame.size())));
  }
}
BENCHMARK(BM_RenderFrame)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vizora

BENCHMARK_MAIN();

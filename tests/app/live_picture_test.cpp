/*
 * Runs the real program on an X display and judges it from outside, by its window's pixels and by
 * a frame it dumps to a file. One test compares the live picture with colour bars computed here;
 * the other places a green window on the desktop and looks for it at the same coordinates in the
 * recorded frame. Both poll with a time limit, since the program starts in its own process, and
 * both end by expecting exit code 0.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "program_runner.h"

namespace vizora {
namespace {

using testing::CloseWindow;
using testing::FindWindow;
using testing::ProgramRun;
using testing::Screenshot;
using testing::TemporaryFolder;

struct Rgb {
  int r, g, b;
};

// The colour bars as the live picture shows them: the camera's (Cb, Y, Cr) of each bar
// through the preview's colour formula, to RGB565, as the window expands it.
Rgb ExpectedBar(int bar) {
  static const int cb[] = {128, 240, 90, 202, 54, 166, 16, 128};
  static const int y[] = {16, 41, 81, 106, 145, 170, 211, 235};
  static const int cr[] = {128, 109, 240, 222, 34, 16, 146, 128};
  // Bar 2 has u = -38, v = 112 and l = 81: red is 81 + 112 + 45 = 238, masked to 232 and widened
  // to 239; the whole bar becomes {239, 12, 8}.
  const int u = cb[bar] - 128, v = cr[bar] - 128, l = y[bar];
  const int r = std::clamp(l + v + ((103 * v) >> 8), 0, 255) & 0xF8;
  const int g = std::clamp(l - ((88 * u + 183 * v) >> 8), 0, 255) & 0xFC;
  const int b = std::clamp(l + u + ((197 * u) >> 8), 0, 255) & 0xF8;
  // Copies the top bits into the low bits the mask cleared, so a full channel reads 255 and not
  // 248 or 252.
  return {r | r >> 5, g | g >> 6, b | b >> 5};
}

bool Near(uint32_t pixel, Rgb expected) {
  const int r = static_cast<int>(pixel >> 16 & 0xFF), g = static_cast<int>(pixel >> 8 & 0xFF),
            b = static_cast<int>(pixel & 0xFF);
  return std::abs(r - expected.r) <= 12 && std::abs(g - expected.g) <= 12 && std::abs(b - expected.b) <= 12;
}

class ProgramOnX : public testing::OnXDisplay {
 protected:
  // Returns 0 when no window of this process turns up in time, so callers must check before using
  // the result.
  Window WaitForWindow(const ProgramRun& run, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
      if (Window window = FindWindow(x_, "Vizora", run.pid())) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  TemporaryFolder home_;
};

TEST_F(ProgramOnX, ShowsTheColourBarsUprightAndEndsWhenClosed) {
  ProgramRun vizora(VIZORA_PROGRAM, {}, home_.path());
  ASSERT_TRUE(vizora.started());
  const Window window = WaitForWindow(vizora, 20000);
  ASSERT_NE(window, 0u) << "no Vizora window appeared";

  // The device lies in "Landscape L" by default: a 640x480 window over a 480x640 screen.
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  bool barsShown = false;
  for (int attempt = 0; attempt < 200 && !barsShown; ++attempt) {
    pixels = Screenshot(x_, window, width, height);
    // The size is tested first, so the index stays inside the picture. Column 600 is the middle of
    // the last bar.
    barsShown = width == 640 && height == 480 && Near(pixels[240 * 640 + 600], ExpectedBar(7));
    if (!barsShown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Written before the assertion, so the picture is kept when the test fails.
  testing::WritePpm(::testing::TempDir() + "vizora-colour-bars.ppm", pixels, width, height);
  ASSERT_TRUE(barsShown) << "window " << width << "x" << height;
  // Rows clear of the status text on the first and last text lines.
  for (int bar = 0; bar < 8; ++bar) {
    for (int y : {40, 240, 440}) {
      const uint32_t pixel = pixels[static_cast<size_t>(y) * 640 + static_cast<size_t>(40 + 80 * bar)];
      EXPECT_TRUE(Near(pixel, ExpectedBar(bar))) << "bar " << bar << " row " << y << ": " << std::hex << pixel;
    }
  }

  CloseWindow(x_, window);
  EXPECT_EQ(vizora.WaitForExit(10000), 0) << "the program ends cleanly when its window is closed";
}

TEST_F(ProgramOnX, RecordsTheDesktopWithAWindowWhereItIs) {
  // A plain green window at a known place on the desktop.
  XSetWindowAttributes attributes{};
  // Keeps a window manager from moving or framing the window, which would shift the coordinates
  // checked below.
  attributes.override_redirect = True;
  attributes.background_pixel = 0x00FF00;
  const Window green = XCreateWindow(x_, DefaultRootWindow(x_), 100, 100, 200, 150, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(x_, green);
  // Makes the server handle the requests before the program starts to record.
  XSync(x_, False);

  const std::string dump = home_.path() + "/frame.raw";
  ProgramRun vizora(VIZORA_PROGRAM, {"1"}, home_.path(), {"VIZORA_DUMP_FRAMES=" + dump});
  ASSERT_TRUE(vizora.started());

  std::string bytes;
  for (int waited = 0; waited < 20000 && bytes.empty(); waited += 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream file(dump, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(bytes.empty()) << "no frame was delivered";
  unsigned width = 0, height = 0;
  int format = -1, headerLength = 0;
  // %n stores the number of characters read but is not counted as a conversion, so success is 3.
  ASSERT_EQ(std::sscanf(bytes.c_str(), "VIZORA-FRAME %u %u %d\n%n", &width, &height, &format, &headerLength), 3);
  EXPECT_EQ(format, 1) << "the desktop arrives as RGB565";
  const int screenWidth = DisplayWidth(x_, DefaultScreen(x_));
  const int screenHeight = DisplayHeight(x_, DefaultScreen(x_));
  ASSERT_EQ(width, static_cast<unsigned>(screenWidth));
  ASSERT_EQ(height, static_cast<unsigned>(screenHeight));
  ASSERT_GE(bytes.size(), headerLength + size_t{width} * height * 2);
  auto pixel = [&](unsigned x, unsigned y) {
    const size_t at = static_cast<size_t>(headerLength) + (size_t{y} * width + x) * 2;
    // Low byte first; the casts to uint8_t stop a negative char from spreading its sign into the
    // high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  // 0x00FF00 is 0x07E0 in RGB565. The window spans columns 100 to 299 and rows 100 to 249, so the
  // checks below probe just inside and just outside its edges.
  EXPECT_EQ(pixel(100, 100), 0x07E0) << "top-left corner of the green window";
  EXPECT_EQ(pixel(299, 249), 0x07E0) << "bottom-right corner";
  EXPECT_EQ(pixel(200, 175), 0x07E0);
  EXPECT_NE(pixel(99, 175), 0x07E0) << "left of the window";
  EXPECT_NE(pixel(200, 250), 0x07E0) << "below the window";

  if (const Window window = WaitForWindow(vizora, 5000)) CloseWindow(x_, window);
  EXPECT_EQ(vizora.WaitForExit(10000), 0);
  XDestroyWindow(x_, green);
  XSync(x_, False);
}

}  // namespace
}  // namespace vizora

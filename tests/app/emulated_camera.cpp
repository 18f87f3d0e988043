/*
 * Provides a known scene for an emulated camera and measures how faithfully the program shows it.
 * The scene is computed once, written as a PPM file for the emulator, and kept in memory with
 * running luma sums. EmulatedCameraEnvironment passes the file and a command file to the program;
 * later commands and reports travel through files as well. LumaPsnr then compares a window
 * picture, or a photo decoded by DecodeJpeg, with the scene area the camera window covers.
 */
#include "tests/app/emulated_camera.h"

#include <link.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace vizora::testing {

namespace {

// ---- The scene ------------------------------------------------------------------

double Hash01(int x, int y, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so the same position and seed give the same value on
  // every run.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // The low 24 bits divided by 2^24 give 0 up to, but not including, 1.
  return (h & 0xFFFFFF) / double(0x1000000);
}

// Smoothly interpolated lattice noise, 0..1.
double ValueNoise(double x, double y, uint32_t seed) {
  // floor, not a plain cast, keeps the fraction in 0..1 below zero too: -0.25 lies in cell -1 at
  // 0.75.
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  // This curve is flat at both ends, so neighbouring cells join without a crease; 0.25 becomes
  // 0.15625 and 0.5 stays 0.5.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = Hash01(x0, y0, seed) * (1 - sx) + Hash01(x0 + 1, y0, seed) * sx;
  const double bottom = Hash01(x0, y0 + 1, seed) * (1 - sx) + Hash01(x0 + 1, y0 + 1, seed) * sx;
  return top * (1 - sy) + bottom * sy;
}

// Detail at every scale, weaker the finer it is, as in photographs: -0.5..0.5.
double Texture(double x, double y, double coarsest, int octaves, uint32_t seed) {
  double sum = 0, amplitude = 0.5, total = 0, scale = coarsest;
  for (int octave = 0; octave < octaves; ++octave) {
    sum += amplitude * (ValueNoise(x / scale, y / scale, seed + octave) - 0.5);
    total += amplitude;
    amplitude *= 0.55;
    scale /= 2;
  }
  // Dividing by the summed weights keeps the range the same for any number of octaves; two of them
  // weigh 0.5 + 0.275 = 0.775.
  return sum / total;
}

// Channels on the 0..255 scale. They may leave it while shading and are limited at the end of
// ScenePixel.
struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour Shade(Colour c, double factor) { return {c.r * factor, c.g * factor, c.b * factor}; }

bool InDisc(double x, double y, double cx, double cy, double r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r; }

// Paints from back to front: each later shape replaces the colour below it, so the order of the
// blocks decides what covers what.
Colour ScenePixel(int px, int py, int width, int height) {
  const double x = px + 0.5, y = py + 0.5;
  // Depends on x alone, so each column changes from sky to ground once.
  const double horizon = 0.42 * height + 40 * std::sin(x / 300) + 25 * std::sin(x / 97 + 1) +
                         60 * Texture(x, 0, 400, 5, 11);
  Colour c;
  if (y < horizon) {
    c = Mix({105, 145, 200}, {190, 203, 214}, std::clamp(y / horizon, 0.0, 1.0));
    // Noise of -0.05 or less leaves clear sky and 0.15 or more gives full cloud. Scaling y by 2.2
    // makes the clouds wider than tall.
    const double cloud = std::clamp((Texture(x, y * 2.2, 360, 6, 23) + 0.05) * 5, 0.0, 1.0);
    c = Mix(c, Shade({222, 222, 224}, 0.92 + 0.2 * Texture(x, y, 60, 3, 29)), cloud);
  } else {
    // Runs from 0 at the horizon to nearly 1 at the bottom edge.
    const double depth = (y - horizon) / (height - horizon);
    c = Mix({96, 122, 72}, {74, 108, 48}, depth);
    c = Shade(c, 1 + 0.55 * Texture(x, y * (1.6 - depth), 140, 6, 37) + 0.12 * Texture(x, y, 6, 2, 41));
    // A path, lighter, with its own edge.
    const double pathCentre = 0.3 * width + 0.25 * width * depth * depth;
    // The half width grows from 20 pixels at the horizon towards 110 at the bottom.
    if (std::abs(x - pathCentre) < 20 + 90 * depth) c = Shade({168, 150, 118}, 1 + 0.3 * Texture(x, y, 20, 4, 43));
  }
  // A house: walls, a roof, dark windows and a door, all with hard edges.
  if (x > 1180 && x < 1520 && y > 560 && y < 830) {
    // The house, tree and bushes stand at fixed pixel positions chosen to fit 1920 x 1080; they do
    // not follow width and height.
    c = Shade({204, 176, 136}, 0.95 + 0.1 * (y - 560) / 270 + 0.08 * Texture(x, y, 12, 3, 53));
    const bool window = (y > 620 && y < 700) && ((x > 1220 && x < 1290) || (x > 1410 && x < 1480));
    if (window) c = Mix({42, 52, 74}, {120, 140, 165}, (y - 620) / 160);
    if (x > 1320 && x < 1380 && y > 700) c = {92, 56, 40};
  }
  // Zero at the ridge (y 430) and 190 at y 560. The walls reach 170 from the same centre, so the
  // roof overhangs by 20 on each side.
  const double roofHalf = 190 * (y - 430) / 130;
  if (y > 430 && y <= 560 && std::abs(x - 1350) < roofHalf) c = Shade({150, 62, 50}, 0.9 + 0.2 * (y - 430) / 130);
  // A tree: a trunk and a round crown lit from the left.
  if (x > 395 && x < 445 && y > 470 && y < 900) c = Shade({92, 64, 42}, 0.9 + 0.2 * Texture(x, y, 8, 2, 61));
  if (InDisc(x, y, 420, 420, 150)) {
    // Brightest towards the upper left: 1.15 at (300, 300), but 0.65 at the crown's centre (420,
    // 420).
    const double light = std::clamp(1.15 - (x - 300) / 400 - (y - 300) / 600, 0.6, 1.2);
    c = Shade({58, 104, 44}, light * (1 + 0.5 * Texture(x, y, 24, 4, 67)));
  }
  // Bushes in front.
  for (const auto& [cx, cy, r] : {std::array<double, 3>{820, 900, 85}, {960, 930, 60}, {1650, 960, 110}}) {
    // The shade falls from 1.1 at the top of a bush to 0.6 at its foot.
    if (InDisc(x, y, cx, cy, r)) c = Shade({64, 96, 40}, (1.1 - (y - cy + r) / (4 * r)) * (1 + 0.4 * Texture(x, y, 16, 3, 71)));
  }
  // These limits keep the noise from running into black or white, and the rounded values fit a
  // byte.
  return {std::clamp(c.r, 24.0, 226.0), std::clamp(c.g, 24.0, 226.0), std::clamp(c.b, 24.0, 226.0)};
}

// BT.601 luma in video range: black gives 16 and white about 235.
double CameraLuma(const uint8_t* rgb) { return 16 + (66.0 * rgb[0] + 129.0 * rgb[1] + 25.0 * rgb[2]) / 256.0; }

// Full-range weights that add up to 1. LumaPsnr sets this directly against CameraLuma, so a scene
// grey of 128 is expected on screen as about 126.
double ShownLuma(uint32_t pixel) {
  return 0.299 * double(pixel >> 16 & 0xFF) + 0.587 * double(pixel >> 8 & 0xFF) + 0.114 * double(pixel & 0xFF);
}

// Called by dl_iterate_phdr for each loaded object; returning 0 keeps the walk going. The colon
// separates entries in LD_PRELOAD.
int CollectSanitizerRuntime(dl_phdr_info* info, size_t, void* data) {
  const char* name = info->dlpi_name;
  if (name != nullptr && (std::strstr(name, "/libasan.so") || std::strstr(name, "/libtsan.so") ||
                          std::strstr(name, "/libubsan.so"))) {
    *static_cast<std::string*>(data) += std::string(name) + ":";
  }
  return 0;
}

// Takes its own copy because posix_spawnp wants writable strings, and the pointers must stay valid
// during the call. Returns the exit code, 127 if the start failed, or 128 if the program did not
// exit normally.
int Run(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0) return 127;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

// Takes four lookups in the summed table, whatever the rectangle's size. The rectangle must have
// an area and lie inside the picture, since the corners are clamped but the area is not.
double NaturalPicture::MeanLuma(double left, double top, double right, double bottom) const {
  const size_t stride = static_cast<size_t>(width) + 1;
  // The sums grow linearly inside each pixel, so fractional edges interpolate them.
  const auto sumTo = [&](double x, double y) {
    x = std::clamp(x, 0.0, double(width));
    y = std::clamp(y, 0.0, double(height));
    // At the far edge this steps back one pixel: x = 1920 gives x0 = 1919 and fx = 1, so x0 + 1
    // stays inside the table.
    const int x0 = std::min(static_cast<int>(x), width - 1), y0 = std::min(static_cast<int>(y), height - 1);
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](int i, int j) { return lumaSums[static_cast<size_t>(j) * stride + static_cast<size_t>(i)]; };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
  };
  const double area = (right - left) * (bottom - top);
  // The upper-left part is subtracted twice, so it is added back once.
  return (sumTo(right, bottom) - sumTo(left, bottom) - sumTo(right, top) + sumTo(left, top)) / area;
}

const NaturalPicture& TheNaturalPicture() {
  // A static local is built on the first call only, even with several threads, and later calls
  // share it.
  static const NaturalPicture picture = [] {
    NaturalPicture made;
    made.width = 1920;
    made.height = 1080;
    made.rgb.resize(size_t{1920} * 1080 * 3);
    for (int y = 0; y < made.height; ++y) {
      for (int x = 0; x < made.width; ++x) {
        const Colour c = ScenePixel(x, y, made.width, made.height);
        uint8_t* pixel = &made.rgb[(static_cast<size_t>(y) * made.width + x) * 3];
        pixel[0] = static_cast<uint8_t>(std::lround(c.r));
        pixel[1] = static_cast<uint8_t>(std::lround(c.g));
        pixel[2] = static_cast<uint8_t>(std::lround(c.b));
      }
    }
    const size_t stride = static_cast<size_t>(made.width) + 1;
    // The extra first row and column stay 0, so rectangles touching the top or left edge need no
    // special case.
    made.lumaSums.assign(stride * (static_cast<size_t>(made.height) + 1), 0.0);
    for (int y = 0; y < made.height; ++y) {
      double row = 0;
      for (int x = 0; x < made.width; ++x) {
        row += CameraLuma(&made.rgb[(static_cast<size_t>(y) * made.width + x) * 3]);
        // This row so far plus everything above: lumas 1, 2 over 3, 4 end with 7 + 3 = 10 in the
        // last corner.
        made.lumaSums[(static_cast<size_t>(y) + 1) * stride + x + 1] = made.lumaSums[static_cast<size_t>(y) * stride + x + 1] + row;
      }
    }
    // mkdtemp writes the final name into this array. Being static, it can be used by the exit
    // handler, which may capture nothing. The folder goes when the test process ends, so the path
    // is good only until then.
    static char folder[] = "/tmp/vizora-scene-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(folder); });
    made.path = std::string(folder) + "/scene.ppm";
    std::ofstream file(made.path, std::ios::binary);
    file << "P6\n" << made.width << " " << made.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(made.rgb.data()), static_cast<std::streamsize>(made.rgb.size()));
    return made;
  }();
  return picture;
}

// Returns the likeness in decibels, higher being closer. Each frame pixel is expected as a block x
// block square in the picture, and the window is given in camera pixels.
double LumaPsnr(const std::vector<uint32_t>& picture, int width, int height, int block, const CameraWindow& window,
                int skipTop, int skipBottom) {
  const NaturalPicture& scene = TheNaturalPicture();
  // Zero fails a minimum check, so an empty or short picture counts as no match.
  if (picture.size() < static_cast<size_t>(width) * height || block < 1) return 0;
  const int frameWidth = width / block, frameHeight = height / block;
  // The scene fills the whole camera frame: with a 640-pixel-wide camera, one camera pixel spans 3
  // scene pixels.
  const double toSceneX = double(scene.width) / window.cameraWidth;
  const double toSceneY = double(scene.height) / window.cameraHeight;
  // The marker corner is left out with 4 pixels to spare; for 640 x 480 that is 84 x 64 camera
  // pixels.
  const double markerRight = window.cameraWidth / 8.0 + 4, markerBottom = window.cameraHeight / 8.0 + 4;
  double squares = 0;
  size_t counted = 0;
  for (int j = 0; j < frameHeight; ++j) {
    // A block only partly inside a skipped strip is dropped whole.
    if (j * block < skipTop || (j + 1) * block > height - skipBottom) continue;
    const double top = window.top + double(j) * window.height / frameHeight;
    const double bottom = window.top + double(j + 1) * window.height / frameHeight;
    for (int i = 0; i < frameWidth; ++i) {
      const double left = window.left + double(i) * window.width / frameWidth;
      const double right = window.left + double(i + 1) * window.width / frameWidth;
      if ((left + right) / 2 < markerRight && (top + bottom) / 2 < markerBottom) continue;
      double shown = 0;
      for (int y = j * block; y < (j + 1) * block; ++y) {
        for (int x = i * block; x < (i + 1) * block; ++x) shown += ShownLuma(picture[static_cast<size_t>(y) * width + x]);
      }
      shown /= block * block;
      // Averaging the scene over the same area makes a small camera frame comparable with the
      // larger scene.
      const double expected = scene.MeanLuma(left * toSceneX, top * toSceneY, right * toSceneX, bottom * toSceneY);
      squares += (shown - expected) * (shown - expected);
      ++counted;
    }
  }
  if (counted == 0) return 0;
  const double meanSquare = squares / double(counted);
  // An exact match would divide by zero, so it counts as 99. A mean square error of 65.025 gives
  // 30 dB.
  return meanSquare == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / meanSquare);
}

std::vector<std::string> EmulatedCameraEnvironment(const std::string& devices, const std::string& formats,
                                                   const std::string& commands, const std::string& faults) {
  std::string preload;
  // Sanitizer runtimes go ahead of the emulator, because AddressSanitizer refuses to start when
  // its runtime is not first.
  dl_iterate_phdr(CollectSanitizerRuntime, &preload);
  preload += V4L2EMU_LIBRARY;
  std::ofstream(commands, std::ios::app);  // there from the start, empty
  return {"LD_PRELOAD=" + preload,
          "V4L2EMU_PICTURE=" + TheNaturalPicture().path,
          "V4L2EMU_DEVICES=" + devices,
          "V4L2EMU_FORMATS=" + formats,
          "V4L2EMU_FAULTS=" + faults,
          "V4L2EMU_CONTROL=" + commands};
}

void SendEmulatorCommand(const std::string& commands, const std::string& command) {
  // The stream closes with the statement, so the whole line is in the file on return. Appending
  // keeps earlier commands.
  std::ofstream(commands, std::ios::app) << command << "\n";
}

std::map<std::string, std::string> EmulatorReport(const std::string& commands, const std::string& device,
                                                  const std::string& folder) {
  static int number = 0;
  // A new number for each report, so the wait below cannot be satisfied by an older file.
  const std::string path = folder + "/report-" + std::to_string(++number);
  SendEmulatorCommand(commands, "report " + device + " " + path);
  std::map<std::string, std::string> report;
  // The file's existence is taken as the sign that the report is ready. After about 15 seconds
  // without one, the map comes back empty.
  for (int waited = 0; waited < 15000 && !std::filesystem::exists(path); waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    // The key is everything before the last word: "control 0x00980900", "format".
    const size_t last = line.rfind(' ');
    // A format's value may itself contain blanks, so it is not split at the last one.
    if (line.rfind("format ", 0) == 0) {
      report["format"] = line.substr(7);
    } else if (last == std::string::npos) {
      report[line] = "";
    } else {
      // For a repeated key the last line wins.
      report[line.substr(0, last)] = line.substr(last + 1);
    }
  }
  return report;
}

// An empty result is the sign of failure; width and height may already hold the header's numbers
// by then.
std::vector<uint32_t> DecodeJpeg(const std::string& path, const std::string& scratch, int& width, int& height) {
  width = height = 0;
  if (Run({"djpeg", "-ppm", "-outfile", scratch, path}) != 0) return {};
  std::ifstream file(scratch, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int maxValue = 0, offset = 0;
  // %n stores how many characters were read and does not count as a field, so success is 3.
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &offset) != 3 || maxValue != 255) return {};
  // Exactly one whitespace byte follows the header. After "P6\n2 2\n255\n" the offset is 10 and
  // the pixels begin at 11.
  const size_t start = static_cast<size_t>(offset) + 1;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (data.size() < start + count * 3) return {};
  std::vector<uint32_t> pixels(count);
  for (size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(&data[start + i * 3]);
    // Packed as 0xRRGGBB, the layout ShownLuma takes apart, so a decoded photo can go straight to
    // LumaPsnr.
    pixels[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return pixels;
}

}  // namespace vizora::testing

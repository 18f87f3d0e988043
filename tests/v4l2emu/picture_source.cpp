/*
 * Turns one picture into short cycles of ready camera frames. The first cycle made after a Reset
 * loads the PPM file, or generates a scene when there is no path or the file does not load. A
 * cycle is made by scaling that ARGB picture, packing it as YUYV, drawing the marker for the phase
 * and converting to the requested format. Finished cycles stay in a map keyed by format and size;
 * references to them hold while others are added, but Reset ends them.
 */
#include "picture_source.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "v4l2emu.h"

namespace v4l2emu {

namespace {

constexpr uint32_t kSceneWidth = 1920;
constexpr uint32_t kSceneHeight = 1080;
constexpr int kJpegQuality = 90;

// The next token of a PPM header (comments skipped); -1 at the end.
long PpmNumber(FILE* file) {
  int c = std::fgetc(file);
  while (c == '#' || std::isspace(c)) {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::fgetc(file);
    }
    c = std::fgetc(file);
  }
  long value = 0;
  bool any = false;
  // The loop also consumes the one character after the digits. After the last header number that
  // is the single whitespace before the samples, so the file then stands at the first sample byte.
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    any = true;
    c = std::fgetc(file);
  }
  return any ? value : -1;
}

// The marker: a dark field in the corner with a light square that steps across it.
void DrawMarker(uint8_t* yuyv, uint32_t width, uint32_t height, int phase) {
  // Even numbers keep the marker on whole YUYV pairs, whose two pixels share their chroma. At
  // 640x480 the field is 80x60 and the square 30 wide, with its left edge at 0, 16, 32 and 50 for
  // phases 0 to 3.
  const uint32_t areaWidth = (width / V4L2EMU_MARKER_DIVISOR) & ~1u;
  const uint32_t areaHeight = height / V4L2EMU_MARKER_DIVISOR;
  const uint32_t side = (areaHeight / 2) & ~1u;
  // A frame too small for a square with room to move stays unmarked; below a height of 32 the side
  // comes out as 0.
  if (areaWidth < side + 2 || side == 0) return;
  const uint32_t left = (phase * (areaWidth - side) / (kMarkerPhases - 1)) & ~1u;
  const uint32_t top = (areaHeight - side) / 2;
  for (uint32_t y = 0; y < areaHeight; ++y) {
    uint8_t* row = yuyv + size_t{y} * width * 2;
    for (uint32_t x = 0; x < areaWidth; ++x) {
      const bool lit = x >= left && x < left + side && y >= top && y < top + side;
      // 235 and 16 are white and black in studio-range luma, and 128 in the chroma byte keeps both
      // free of colour.
      row[x * 2] = lit ? 235 : 16;
      row[x * 2 + 1] = 128;
    }
  }
}

}  // namespace

void PictureSource::Reset(const std::string& picturePath) {
  path_ = picturePath;
  // Nothing is read here: the cleared flag makes the next Cycle call load the new path.
  loaded_ = false;
  argb_.clear();
  cycles_.clear();
}

bool PictureSource::LoadPicture() {
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[2] = {};
  const bool p6 = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'P' && magic[1] == '6';
  const long width = p6 ? PpmNumber(file) : -1;
  const long height = p6 ? PpmNumber(file) : -1;
  const long maximum = p6 ? PpmNumber(file) : -1;
  // A maximum of 255 means one byte per sample, which the buffer size below relies on. A header
  // number that could not be read is -1 and fails here as well.
  bool ok = width > 0 && height > 0 && width <= 8192 && height <= 8192 && maximum == 255;
  std::vector<uint8_t> rgb;
  if (ok) {
    rgb.resize(size_t(width) * height * 3);
    ok = std::fread(rgb.data(), 1, rgb.size(), file) == rgb.size();
  }
  std::fclose(file);
  if (!ok) {
    std::fprintf(stderr, "v4l2emu: %s: not a binary PPM picture of 8-bit samples\n", path_.c_str());
    return false;
  }
  // The members change only after all samples have been read, so a failed load leaves them as they
  // were.
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  argb_.resize(size_t{width_} * height_ * 4);
  // libyuv calls R, G, B in memory order "RAW".
  libyuv::RAWToARGB(rgb.data(), static_cast<int>(width_ * 3), argb_.data(), static_cast<int>(width_ * 4),
                    static_cast<int>(width_), static_cast<int>(height_));
  return true;
}

void PictureSource::GenerateScene() {
  width_ = kSceneWidth;
  height_ = kSceneHeight;
  argb_.resize(size_t{width_} * height_ * 4);
  for (uint32_t y = 0; y < height_; ++y) {
    for (uint32_t x = 0; x < width_; ++x) {
      uint8_t* pixel = &argb_[(size_t{y} * width_ + x) * 4];
      const double dx = x - width_ * 0.6;
      const double dy = y - height_ * 0.5;
      // In the 1920x1080 scene the disc has its centre at (1152, 540) and a radius of 270.
      const bool disc = dx * dx + dy * dy < (height_ * 0.25) * (height_ * 0.25);
      pixel[2] = static_cast<uint8_t>(255 * x / width_);                       // red across
      pixel[1] = static_cast<uint8_t>(255 * y / height_);                      // green down
      // The sine term stays between 28 and 228, so the cast to a byte cannot wrap.
      pixel[0] = disc ? 230 : static_cast<uint8_t>(128 + 100 * std::sin(x / 90.0));  // blue
      pixel[3] = 255;
    }
  }
}

std::vector<uint8_t> PictureSource::PackedFrame(uint32_t width, uint32_t height, int phase) {
  std::vector<uint8_t> scaled(size_t{width} * height * 4);
  // The whole picture is stretched to the requested size, so its proportions change when the two
  // shapes differ.
  libyuv::ARGBScale(argb_.data(), static_cast<int>(width_ * 4), static_cast<int>(width_),
                    static_cast<int>(height_), scaled.data(), static_cast<int>(width * 4), static_cast<int>(width),
                    static_cast<int>(height), libyuv::kFilterBox);
  std::vector<uint8_t> yuyv(size_t{width} * height * 2);
  libyuv::ARGBToYUY2(scaled.data(), static_cast<int>(width * 4), yuyv.data(), static_cast<int>(width * 2),
                     static_cast<int>(width), static_cast<int>(height));
  // Drawn after scaling, so the marker's size follows the frame and not the picture, and before
  // Cycle converts the frame, so the converted formats carry it too.
  DrawMarker(yuyv.data(), width, height, phase);
  return yuyv;
}

const FrameCycle& PictureSource::Cycle(uint32_t fourcc, uint32_t width, uint32_t height) {
  const auto key = std::make_tuple(fourcc, width, height);
  if (auto found = cycles_.find(key); found != cycles_.end()) return found->second;
  if (!loaded_) {
    // Set before the attempt, so a file that is missing or unusable is tried once per Reset and
    // not again for each new size.
    loaded_ = true;
    if (path_.empty() || !LoadPicture()) GenerateScene();
  }
  FrameCycle cycle;
  tjhandle encoder = fourcc == V4L2_PIX_FMT_MJPEG ? tjInitCompress() : nullptr;
  for (int phase = 0; phase < kMarkerPhases; ++phase) {
    std::vector<uint8_t> yuyv = PackedFrame(width, height, phase);
    if (fourcc == V4L2_PIX_FMT_UYVY) {
      // Y0 Cb Y1 Cr to Cb Y0 Cr Y1: neighbouring bytes exchanged.
      for (size_t i = 0; i + 1 < yuyv.size(); i += 2) std::swap(yuyv[i], yuyv[i + 1]);
    } else if (fourcc == V4L2_PIX_FMT_MJPEG && encoder != nullptr) {
      // 4:2:2 takes a full luma plane and two chroma planes of half its size: 307200 + 2 x 153600
      // = 614400 bytes at 640x480.
      std::vector<uint8_t> planes(size_t{width} * height * 2);
      uint8_t* y = planes.data();
      uint8_t* u = y + size_t{width} * height;
      uint8_t* v = u + size_t{width} * height / 2;
      libyuv::YUY2ToI422(yuyv.data(), static_cast<int>(width * 2), y, static_cast<int>(width), u,
                         static_cast<int>(width / 2), v, static_cast<int>(width / 2), static_cast<int>(width),
                         static_cast<int>(height));
      const unsigned char* sources[3] = {y, u, v};
      int strides[3] = {static_cast<int>(width), static_cast<int>(width / 2), static_cast<int>(width / 2)};
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      // With a null pointer and size 0 TurboJPEG allocates the output itself, so it has to be
      // released with tjFree, whether or not the call succeeds.
      if (tjCompressFromYUVPlanes(encoder, sources, static_cast<int>(width), strides, static_cast<int>(height),
                                  TJSAMP_422, &jpeg, &size, kJpegQuality, 0) == 0) {
        yuyv.assign(jpeg, jpeg + size);
      } else {
        std::fprintf(stderr, "v4l2emu: cannot encode a %ux%u frame: %s\n", width, height, tjGetErrorStr2(encoder));
        // The failed frame stays in the cycle as an empty one, so an index into frames still
        // equals the phase.
        yuyv.clear();
      }
      tjFree(jpeg);
    }
    cycle.frames.push_back(std::move(yuyv));
  }
  if (encoder != nullptr) tjDestroy(encoder);
  return cycles_.emplace(key, std::move(cycle)).first->second;
}

}  // namespace v4l2emu

#pragma once
// What the emulated cameras show: one still picture (a PPM file, or a generated
// scene) scaled to each size, with a marker in the top-left corner that moves from
// frame to frame, so that a frozen or repeated picture shows. The frames of a size and
// format are made once, a short cycle of them, and then copied out.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace v4l2emu {

// Frames in one marker cycle.
inline constexpr int kMarkerPhases = 4;

struct FrameCycle {
  std::vector<std::vector<uint8_t>> frames;  // kMarkerPhases frames in the camera's format
};

class PictureSource {
 public:
  // `picturePath` empty: the generated scene.
  void Reset(const std::string& picturePath);
  // The cycle for one format and size; made on first use.
  const FrameCycle& Cycle(uint32_t fourcc, uint32_t width, uint32_t height);

 private:
  bool LoadPicture();
  void GenerateScene();
  std::vector<uint8_t> PackedFrame(uint32_t width, uint32_t height, int phase);

  std::string path_;
  bool loaded_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint8_t> argb_;  // the picture, libyuv ARGB (bytes B, G, R, A)
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, FrameCycle> cycles_;
};

}  // namespace v4l2emu

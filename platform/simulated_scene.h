#pragma once
// What a simulated camera sees: one still picture (a binary PPM file, or a generated
// scene) spread over the whole sensor, of which each frame shows a window, in packed
// 4:2:2 (bytes Cb, Y0, Cr, Y1). A marker in the frame's top-left corner steps from frame
// to frame, so a frozen or repeated picture shows.
//
// The picture at one sensor size and window is made once and then copied out, so a
// frame costs a copy; a new size or window makes it again.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vizora::platform {

// The marker sits in the top-left (width / 8) x (height / 8) of every frame.
inline constexpr uint32_t kSceneMarkerDivisor = 8;
// Frames until the marker is back where it started.
inline constexpr uint32_t kSceneMarkerSteps = 8;

// Which part of the picture a frame shows, in sensor pixels.
struct SceneWindow {
  uint32_t sensorWidth = 0;
  uint32_t sensorHeight = 0;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;  // even
  uint32_t height = 0;
  bool operator==(const SceneWindow&) const = default;
};

class SimulatedScene {
 public:
  // `picturePath` empty: the generated scene. A file that cannot be read as a binary PPM
  // of 8-bit samples is reported once and the generated scene shown instead.
  explicit SimulatedScene(std::string picturePath = {});

  // Writes frame number `frame` of `window` (width x height x 2 bytes) to `out`. A
  // window that reaches past the sensor shows black there.
  void Render(const SceneWindow& window, uint64_t frame, uint8_t* out);

 private:
  bool LoadPicture();
  void MakeWindow(const SceneWindow& window);

  std::mutex mutex_;
  std::string path_;
  bool loaded_ = false;
  uint32_t pictureWidth_ = 0;  // 0: the generated scene
  uint32_t pictureHeight_ = 0;
  std::vector<uint8_t> rgb_;  // the file's picture, R, G, B per pixel
  SceneWindow made_{};
  std::vector<uint8_t> packed_;  // the window without the marker
};

}  // namespace vizora::platform

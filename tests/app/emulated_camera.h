#pragma once
// The real program on an emulated webcam: libv4l2emu.so preloaded into it, showing a
// photograph-like scene, driven and read back from another process through the
// emulator's control file; and the comparisons of what the program shows and saves
// with that scene.

#include <map>
#include <string>
#include <vector>

#include "tests/app/window_text.h"

namespace vizora::testing {

// A scene with the make-up of a photograph: sky and ground with soft light, hard
// edges of objects, and fine texture at every scale. 1920 x 1080, the largest size
// the emulated cameras offer, written once as a PPM file for the emulator.
struct NaturalPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  std::vector<double> lumaSums;  // (width + 1) x (height + 1) sums of the camera's luma
  std::string path;

  // The mean camera luma (limited range, as the cameras code it) over a rectangle
  // of the picture, in pixels, edges anywhere between pixel borders.
  double MeanLuma(double left, double top, double right, double bottom) const;
};
const NaturalPicture& TheNaturalPicture();

// Where a picture's pixels come from: a rectangle of the camera's frame, and the
// camera frame's size (the scene is stretched onto it).
struct CameraWindow {
  int cameraWidth;
  int cameraHeight;
  int left, top, width, height;
};

// Luma PSNR in dB of `picture` (0xRRGGBB pixels, `width` x `height`) against the scene
// seen through `window`, after averaging blocks of `block` x `block` pixels (the
// program's screen shows each frame pixel as such a block). Rows of whole blocks
// from `skipTop` and before `height - skipBottom` count; the emulator's moving marker
// does not.
double LumaPsnr(const std::vector<uint32_t>& picture, int width, int height, int block, const CameraWindow& window,
                int skipTop = 0, int skipBottom = 0);

// The environment entries that start the program on emulated cameras: the emulator
// preloaded (after a sanitizer's runtime, which must come first), the scene, the
// devices and formats, and the control file `commands`.
std::vector<std::string> EmulatedCameraEnvironment(const std::string& devices, const std::string& formats,
                                                   const std::string& commands, const std::string& faults = "");

// Appends one command to the emulator's control file.
void SendEmulatorCommand(const std::string& commands, const std::string& command);

// The state of an emulated device as the emulator in the program reports it:
// "streaming" -> "1", "format" -> "YUYV 640x480", "control 0x00980900" -> "64", ...
// Empty when no report came.
std::map<std::string, std::string> EmulatorReport(const std::string& commands, const std::string& device,
                                                  const std::string& folder);

// A JPEG file decoded by libjpeg-turbo's djpeg into 0xRRGGBB pixels; empty on failure.
std::vector<uint32_t> DecodeJpeg(const std::string& path, const std::string& scratch, int& width, int& height);

}  // namespace vizora::testing

#pragma once
// Which of the camera's picture formats serves the sensor size the program asks for,
// and which part of the camera's frame becomes the program's window.
//
// The program thinks in the sizes of a phone's sensor (320 x 240 ... 1600 x 1280); a
// webcam offers its own list. The size chosen is the smallest that covers the sensor
// size after cutting it to the sensor's aspect (a 4:3 picture out of a 16:9 frame is
// its centre); when none covers it, the largest. At that size packed 4:2:2 is taken
// when the camera offers it, unless it runs far slower than Motion-JPEG there.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vizora::v4l2 {

// Seconds per frame, as the camera states it (V4L2's timeperframe).
struct Fraction {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  bool operator==(const Fraction&) const = default;
};

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The sizes of a camera that takes any size within limits (from the offer's size
// down to these, in these steps).
struct SizeRange {
  uint32_t minimumWidth = 0;
  uint32_t minimumHeight = 0;
  uint32_t stepWidth = 1;
  uint32_t stepHeight = 1;
};

// One size of one format (or a range of sizes up to this one), with its frame
// intervals (empty when the camera names none).
struct FormatOffer {
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Fraction> intervals;
  std::optional<SizeRange> range;
};

struct FormatChoice {
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Fraction interval;  // 0/0: the camera names no intervals; leave its own
  PixelRect picture;  // the part of the camera frame that is the whole sensor picture
};

// The formats the module can turn into the program's frames.
bool IsUsableFormat(uint32_t fourcc);
bool IsPackedFormat(uint32_t fourcc);

// Chooses format, size and frame interval for a sensor picture of sensorWidth x
// sensorHeight. frameIntervalMs 0 asks for the fastest rate. Nothing when the camera
// offers no usable format.
std::optional<FormatChoice> ChooseFormat(std::span<const FormatOffer> offers, uint32_t sensorWidth,
                                         uint32_t sensorHeight, uint32_t frameIntervalMs);

// The window (in sensor pixels) as a rectangle of the camera frame: even left edge and
// width, so that it starts and ends on whole 4:2:2 pixel pairs, and inside the frame.
PixelRect WindowInCameraFrame(const FormatChoice& choice, uint32_t sensorWidth, uint32_t sensorHeight,
                              const PixelRect& window);

}  // namespace vizora::v4l2

#pragma once
// Which handheld this is, and what follows from it: the camera source, the JPEG
// encoder, three setting defaults, the largest capture sizes and the camera's own
// ways. Finding out which one it is belongs to start-up (app/device_detection.h).

#include <cstdint>
#include <string>

#include "image/raw_frame_buffer.h"

namespace vizora {

class LcdPlaneReader;

struct FrameSize {
  int32_t width;
  int32_t height;
  bool operator==(const FrameSize&) const = default;
};

enum class CameraSource { kLcmDriver, kOemLibrary, kDscDriver, kScreen };

// The value ranges a camera gives its picture properties (brightness, contrast, ...).
enum class PropertyRanges {
  kStandard,        // small steps from 1
  kWideBrightness,  // brightness 0-255 in steps of 15
  kGammaCamera,     // wide brightness, 0-based saturation and hue, and a gamma control
  kDriverCamera,    // the camera driver's own 0-based brightness and contrast
};

// What sets a model's camera apart from the others.
struct CameraWays {
  PropertyRanges ranges = PropertyRanges::kStandard;
  bool probesBrightnessScale = false;       // answers a trial value with the brightness scale it has
  bool swapsBrightnessAndContrast = false;  // numbers the two properties the other way round
  bool fourByThreeOnly = false;             // no other aspect than 4:3
  bool videoZoomedIn = false;               // movies start one zoom step in
  bool lacksSmallestSize = false;           // cannot run 176 x 144
};

// What a model code brings; pxa27x false means "ask the processor".
struct ModelTraits {
  bool pxa27x;
  int32_t pixelOrder;   // default index of PixelOrder
  int32_t rotation;     // default index of Rotation
  int32_t orientation;  // default index of Orientation
  FrameSize largestPhoto;
  FrameSize largestVideo;
  CameraSource camera;
  CameraWays ways;
};

// The codes start-up gives a device it knows no model name for.
inline constexpr int32_t kModelUnknownWithCameraLibrary = 13;
inline constexpr int32_t kModelNoCamera = 15;

const ModelTraits& TraitsOfModel(int32_t code);

struct DeviceProfile {
  LcdPlaneReader* lcdPlaneReader = nullptr;  // only with the PXA27x flag
  std::string modelText;                     // upper-cased, at most 127 characters
  int32_t modelCode = kModelNoCamera;
  bool pxa27x = false;
  bool smartphone = false;  // no touch screen
  int32_t defaultPixelOrder = 0;
  int32_t defaultRotation = 0;
  int32_t defaultOrientation = 0;
  FrameSize largestPhoto{640, 480};
  FrameSize largestVideo{352, 288};
  RawFrameBufferInfo screen{};

  const CameraWays& camera() const { return TraitsOfModel(modelCode).ways; }
};

}  // namespace vizora

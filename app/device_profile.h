#pragma once
// Which handheld this is, and what follows from it: the camera source, the JPEG
// encoder, three setting defaults and the largest capture sizes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/raw_frame_buffer.h"

namespace vizora {

class LcdPlaneReader;

struct FrameSize {
  int32_t width;
  int32_t height;
  bool operator==(const FrameSize&) const = default;
};

enum class CameraSource { kLcmDriver, kOemLibrary, kDscDriver, kScreen };

// What a model code brings; pxa27x false means "ask the processor".
struct ModelTraits {
  bool pxa27x;
  int32_t pixelOrder;   // default index of PixelOrder
  int32_t rotation;     // default index of Rotation
  int32_t orientation;  // default index of Orientation
  FrameSize largestPhoto;
  FrameSize largestVideo;
  CameraSource camera;
};

inline constexpr int32_t kModelUnknownWithCameraLibrary = 13;
inline constexpr int32_t kModelNoCamera = 15;

const ModelTraits& TraitsOfModel(int32_t code);
// The code of the first model whose name parts all occur in the upper-cased maker
// text, or `codeWithoutMatch`.
int32_t ModelCodeFromText(std::string_view upperText, int32_t codeWithoutMatch);
// A PXA27x processor: "PXA" and "27" in the processor text, in any case.
bool IsPxa27x(std::string_view processorText);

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
};

// What the machine told about itself; each may be missing when its query failed.
struct DeviceFacts {
  bool cameraLibraryBound = false;
  std::optional<std::string> oemInfo;
  std::optional<std::string> platformType;
  std::optional<std::string> processorText;
};

// Binds the camera library and asks the system (platform/system_info.h).
DeviceFacts GatherDeviceFacts();
void DetectDevice(DeviceProfile& profile, const DeviceFacts& facts);
// Clears the screen description; true when a directly writable frame buffer was
// found. A desktop window has none: the screen is drawn through the display service,
// and start-up fills the description from it.
bool ReadScreenGeometry(RawFrameBufferInfo& screen);

// Where no frame buffer could be written directly, the screen is the display
// service's: its size and layout become the screen description.
void DescribeScreen(RawFrameBufferInfo& screen, int width, int height, int xPitch, int yPitch, int bitsPerPixel,
                    uint16_t format);

// The program's profile.
inline DeviceProfile& Device() {
  static DeviceProfile profile;
  return profile;
}

}  // namespace vizora

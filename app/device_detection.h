#pragma once
// Finding out which handheld this is: the maker's text, the processor, the platform
// type and whether a camera library could be bound, turned into the device profile.

#include <optional>
#include <string>
#include <string_view>

#include "capture/oem_library_backend.h"
#include "core/model/device_profile.h"

namespace vizora {

// The code of the first model whose name parts all occur in the upper-cased maker
// text, or `codeWithoutMatch`.
int32_t ModelCodeFromText(std::string_view upperText, int32_t codeWithoutMatch);
// A PXA27x processor: "PXA" and "27" in the processor text, in any case.
bool IsPxa27x(std::string_view processorText);

// What the machine told about itself; each may be missing when its query failed.
struct DeviceFacts {
  bool cameraLibraryBound = false;
  std::optional<std::string> oemInfo;
  std::optional<std::string> platformType;
  std::optional<std::string> processorText;
};

// Binds the camera library and asks the system (platform/system_info.h).
DeviceFacts GatherDeviceFacts(OemCameraLibrary& cameraLibrary);
void DetectDevice(DeviceProfile& profile, const DeviceFacts& facts);
// Clears the screen description; true when a directly writable frame buffer was
// found. A desktop window has none: the screen is drawn through the display service,
// and start-up fills the description from it.
bool ReadScreenGeometry(RawFrameBufferInfo& screen);

// Where no frame buffer could be written directly, the screen is the display
// service's: its size and layout become the screen description.
void DescribeScreen(RawFrameBufferInfo& screen, int width, int height, int xPitch, int yPitch, int bitsPerPixel,
                    uint16_t format);

}  // namespace vizora

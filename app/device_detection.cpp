/*
 * Turns what the system reports about the machine into a DeviceProfile. GatherDeviceFacts does the
 * asking and binds the camera library; DetectDevice then works from those facts, picking a model
 * code by text patterns and copying that model's traits. DetectDevice also clears the screen
 * description, so DescribeScreen has to run after it to fill in the size and layout.
 */
#include "app/device_detection.h"

#include <array>
#include <cctype>

#include "capture/oem_library_backend.h"
#include "platform/system_info.h"

namespace vizora {

namespace {

// A model matches when every one of its name parts occurs in the maker text. The
// order matters: the first match wins ("QTEK" with "80" and "83" is a code 7).
struct ModelPattern {
  std::string_view part;
  std::string_view alsoPart;  // empty: one part is enough
  int32_t code;
};

constexpr std::array<ModelPattern, 26> kModelPatterns{{
    {"PM10A", "", 0},      {"PM10B", "", 0},     {"PM10C", "", 0},    {"WIZA100", "", 5},
    {"WIZA200", "", 5},    {"PH10C", "", 1},     {"PH10D", "", 1},    {"PU10", "", 3},
    {"PM300", "", 4},      {"PM200", "", 2},     {"PA10A", "", 6},    {"LOOX", "720", 12},
    {"MPX", "220", 14},    {"ST20", "", 7},      {"I-MATE", "SP3", 7}, {"SPV", "500", 7},
    {"QTEK", "80", 7},     {"QTEK", "81", 7},    {"I-MATE", "SP4", 9}, {"SPV", "550", 9},
    {"QTEK", "82", 9},     {"I-MATE", "SP5", 10}, {"SPV", "600", 10}, {"QTEK", "83", 10},
    {"HERM", "", 11},      {"STAR", "", 8},
}};

constexpr size_t kModelTextCapacity = 127;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

// Expects text already in upper case, as no folding happens here. "I-MATE SP5" passes over the SP3
// and SP4 rows and gives 10; the two parts may stand anywhere in the text and in either order.
int32_t ModelCodeFromText(std::string_view upperText, int32_t codeWithoutMatch) {
  for (const ModelPattern& pattern : kModelPatterns) {
    if (Contains(upperText, pattern.part) && (pattern.alsoPart.empty() || Contains(upperText, pattern.alsoPart))) {
      return pattern.code;
    }
  }
  return codeWithoutMatch;
}

bool IsPxa27x(std::string_view processorText) {
  const std::string upper = UpperCase(processorText);
  // The two parts need not touch: "PXA270" matches, and so does "PXA rev 27".
  return Contains(upper, "PXA") && Contains(upper, "27");
}

DeviceFacts GatherDeviceFacts(OemCameraLibrary& cameraLibrary) {
  DeviceFacts facts;
  facts.cameraLibraryBound = BindOemCameraLibrary(cameraLibrary);
  facts.oemInfo = platform::OemInfo();
  facts.platformType = platform::PlatformType();
  facts.processorText = platform::ProcessorText();
  return facts;
}

bool ReadScreenGeometry(RawFrameBufferInfo& screen) {
  screen = RawFrameBufferInfo{};
  return false;
}

void DetectDevice(DeviceProfile& profile, const DeviceFacts& facts) {
  // The code for an unrecognised machine: 13 with a bound camera library, 15 without. It goes to
  // ModelCodeFromText as the fallback, so a matching name replaces it either way, and a missing
  // maker text leaves it standing.
  profile.modelCode = facts.cameraLibraryBound ? kModelUnknownWithCameraLibrary : kModelNoCamera;
  if (facts.oemInfo) {
    profile.modelText = UpperCase(std::string_view(*facts.oemInfo).substr(0, kModelTextCapacity));
    profile.modelCode = ModelCodeFromText(profile.modelText, profile.modelCode);
  }
  profile.smartphone = facts.platformType && *facts.platformType == "SmartPhone";

  const ModelTraits& traits = TraitsOfModel(profile.modelCode);
  profile.pxa27x = traits.pxa27x || (facts.processorText && IsPxa27x(*facts.processorText));
  ReadScreenGeometry(profile.screen);

  profile.defaultPixelOrder = traits.pixelOrder;
  profile.defaultRotation = traits.rotation;
  profile.defaultOrientation = traits.orientation;
  profile.largestPhoto = traits.largestPhoto;
  // A smartphone gets 352x288 whatever its model's traits say; the platform type must be spelled
  // exactly "SmartPhone" for that.
  profile.largestVideo = profile.smartphone ? FrameSize{352, 288} : traits.largestVideo;
}

void DescribeScreen(RawFrameBufferInfo& screen, int width, int height, int xPitch, int yPitch, int bitsPerPixel,
                    uint16_t format) {
  screen.format = format;
  screen.bitsPerPixel = static_cast<uint16_t>(bitsPerPixel);
  screen.cxStride = xPitch;
  screen.cyStride = yPitch;
  screen.cxPixels = width;
  screen.cyPixels = height;
  screen.framePointer = nullptr;
}
}  // namespace vizora

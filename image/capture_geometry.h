#pragma once
// Which frame the camera delivers for a capture, which part of it is kept, and what
// picture size results. Digital zoom reads a smaller centred window of a larger sensor
// frame; nothing is interpolated here.

#include <array>
#include <cstdint>
#include <optional>


namespace vizora {

struct Size2 {
  int32_t width;
  int32_t height;
  bool operator==(const Size2&) const = default;
};

struct Rect {
  int32_t left, top, width, height;
  bool operator==(const Rect&) const = default;
};

struct CaptureGeometry {
  int32_t sensorWidth, sensorHeight;                      // the frame the camera is set up for
  int32_t windowLeft, windowTop, windowWidth, windowHeight;  // the part of it delivered
  int32_t cropLeft, cropTop, cropWidth, cropHeight;       // the part of the window kept
  int32_t outputWidth, outputHeight;                      // the picture that results
  int32_t zoomFactor;                                     // 16.16: 65536 is 100 %
  bool operator==(const CaptureGeometry&) const = default;
};

inline constexpr int kResolutionCount = 8;
inline constexpr int kAspectCount = 5;  // "4:3", "3:4", "16:9", "9:16", "1:1"

// Per entry: the base (4:3) sensor size, then its crop for each aspect.
using ResolutionTable = std::array<std::array<Size2, kAspectCount>, kResolutionCount>;
extern const ResolutionTable kResolutions;

// The base (4:3) size of a table entry, and its crop for an aspect; out-of-range
// numbers take the nearest entry.
Size2 BaseSize(const ResolutionTable& table, int32_t entry);
Size2 SizeForAspect(const ResolutionTable& table, int32_t entry, int32_t aspect);

// A base size the camera may be set up for under a device limit; some cameras cannot
// run the smallest size at all.
bool IsAdmissible(Size2 base, Size2 limit, bool lacksSmallestSize);

struct GeometryRequest {
  int32_t sizeEntry;     // value of PhotoSize or VideoSize
  int32_t aspect;        // value of PhotoAspect or VideoAspect
  Size2 limit;           // largest photo or video size
  Size2 largestVideo;
  Size2 previewLimit;
  bool lacksSmallestSize;
  int32_t zoomStep;       // index of the zoom setting
  int32_t zoomStepCount;  // its number of steps
  bool photoMode;
  bool wysiwyg;
  bool snapshotRequested;
  // The screen area recorded in the screen-recording mode; none for the whole picture.
  std::optional<Rect> recordedArea;
};

struct ComputedGeometry {
  CaptureGeometry shown;    // what the capture produces (sizes, labels, encoding)
  CaptureGeometry applied;  // what the camera runs at (the photo preview may run smaller)
  // A zoom step past the last one the sizes offer gives the last one's geometry and
  // the step one back, which the zoom setting should take.
  std::optional<int32_t> pulledBackZoom;
};

// The geometry for the requested zoom step. Nothing when no sensor size fits.
std::optional<ComputedGeometry> ComputeGeometry(const ResolutionTable& table, const GeometryRequest& request);

// Whether the camera can stream frames of this size (a table size admissible for video).
bool IsStreamableSize(const ResolutionTable& table, Size2 size, Size2 largestVideo, bool lacksSmallestSize);

}  // namespace vizora

#include "image/frame.h"

namespace vizora {

CaptureFrame& SharedCaptureFrame() {
  static CaptureFrame frame{};
  return frame;
}

size_t FrameByteSize(uint32_t width, uint32_t height, int32_t format) {
  return static_cast<size_t>(width) * height * (format == kRgb24 ? 3u : 2u);
}

}  // namespace vizora

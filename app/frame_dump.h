#pragma once
// A diagnostic tap on the frames the camera or screen source delivers: with
// VIZORA_DUMP_FRAMES=FILE set, the newest frame (as the capture actions receive it) is
// written to FILE about once a second. The file holds one line "VIZORA-FRAME W H F\n"
// (F the frame format: 0 RGB24, 1 RGB565, 2 RGB555, 3 packed 4:2:2) and then the pixels.
// The file is replaced whole each time, so a reader never sees half a frame.

#include <cstdint>
#include <string>

#include "image/frame.h"

namespace vizora {

class FrameDump {
 public:
  explicit FrameDump(std::string path) : path_(std::move(path)) {}
  bool enabled() const { return !path_.empty(); }
  // Writes the frame when the last write is a second old. Capture thread only.
  void Offer(const CaptureFrame& frame, uint32_t now);

 private:
  std::string path_;
  bool written_ = false;
  uint32_t lastWrite_ = 0;
};

}  // namespace vizora

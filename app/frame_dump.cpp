/*
 * Saves at most one frame a second under a temporary name and renames it once complete.
 */
#include "app/frame_dump.h"

#include <cstdio>

namespace vizora {

void FrameDump::Offer(const CaptureFrame& frame, uint32_t now) {
  // The unsigned difference stays right when the clock wraps: from 4294967196 to 900 is 1000.
  if (!enabled() || frame.data == nullptr || (written_ && now - lastWrite_ < 1000)) return;
  written_ = true;
  lastWrite_ = now;
  const std::string partial = path_ + ".part";
  FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return;
  const size_t bytes = FrameByteSize(frame.width, frame.height, frame.format);
  const bool ok = std::fprintf(file, "VIZORA-FRAME %u %u %d\n", frame.width, frame.height, frame.format) > 0 &&
                  std::fwrite(frame.data, 1, bytes, file) == bytes;
  if (std::fclose(file) == 0 && ok) std::rename(partial.c_str(), path_.c_str());
}

}  // namespace vizora

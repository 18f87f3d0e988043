/*
 * Manages one aligned pixel block together with the bitmap header that records its size; Resize
 * replaces the block and Release empties both.
 */
#include "image/image_buffer.h"

#include <cstdlib>

namespace vizora {

namespace {
constexpr uintptr_t kAlignment = 32;  // whole cache lines and SIMD registers per row start
}

ImageBuffer::ImageBuffer() : header_{} {
  header_.biSize = sizeof(BitmapInfoHeader);
  header_.biPlanes = 1;
  header_.biBitCount = 24;
  header_.biXPelsPerMeter = 3780;  // 96 dots per inch
  header_.biYPelsPerMeter = 3780;
}

void ImageBuffer::Resize(int32_t width, int32_t height) {
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
  if (size != header_.biSizeImage) {
    std::free(block_);
    block_ = size != 0 ? std::malloc(size + kAlignment - 1) : nullptr;
    const auto address = reinterpret_cast<uintptr_t>(block_);
    // The 31 spare bytes leave room to round up: a block at 0x1005 gives pixels at 0x1020. block_
    // keeps the original address, which free needs.
    pixels_ = block_ != nullptr ? reinterpret_cast<uint16_t*>((address + kAlignment - 1) & ~(kAlignment - 1)) : nullptr;
    // Recording 0 after a failed allocation makes the next Resize to a non-empty size try again.
    header_.biSizeImage = block_ != nullptr ? static_cast<uint32_t>(size) : 0;
  }
  header_.biWidth = width;
  header_.biHeight = height;
}

void ImageBuffer::Release() {
  std::free(block_);
  block_ = nullptr;
  pixels_ = nullptr;
  header_.biSizeImage = 0;
  header_.biWidth = 0;
  header_.biHeight = 0;
}


}  // namespace vizora

#pragma once
// A 16-bit picture with its own memory: the screen-sized preview and still pictures,
// and the work picture that photos, movies and webcam frames are encoded into.

#include <cstddef>
#include <cstdint>

namespace vizora {

// The bitmap header in the layout BMP files use; it travels with every image so the
// photo writer can take it as it is.
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

class ImageBuffer {
 public:
  ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;
  ~ImageBuffer() { Release(); }

  // New memory only when the byte size changes (a picture turned from 480x640 to
  // 640x480 keeps its memory). A failed allocation leaves pixels() null.
  void Resize(int32_t width, int32_t height);
  void Release();

  uint16_t* pixels() const { return pixels_; }  // 32-byte aligned, rows without gaps
  int32_t width() const { return header_.biWidth; }
  int32_t height() const { return header_.biHeight; }
  uint32_t byteSize() const { return header_.biSizeImage; }
  const BitmapInfoHeader& header() const { return header_; }

 private:
  BitmapInfoHeader header_;
  void* block_ = nullptr;
  uint16_t* pixels_ = nullptr;
};

}  // namespace vizora

#pragma once
// The desktop as a picture: the X display's root window, read through shared memory
// (MIT-SHM) where the server offers it and by plain image requests otherwise (a
// remote display), converted to RGB565.
//
// One grabber holds its own connection to the X server; it is opened once and then
// used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vizora::platform {

// How the pixels of an X image are laid out: bits per pixel and the channel masks.
struct PixelLayout {
  int bitsPerPixel;  // 16, 24 or 32
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};

// True when rows of this layout can be converted (TrueColor masks, 16/24/32 bits).
bool CanConvertToRgb565(const PixelLayout& layout);
// One row of `count` little-endian pixels of `layout` to RGB565.
void RowToRgb565(const PixelLayout& layout, const uint8_t* source, uint16_t* target, uint32_t count);

class ScreenGrabber {
 public:
  // Connects to the display named by DISPLAY (or `displayName`). Null, with the cause
  // printed, when there is no display or its pixels cannot be converted.
  // `sharedMemory` false reads with plain image requests, as over a remote display.
  static std::unique_ptr<ScreenGrabber> Open(const char* displayName = nullptr, bool sharedMemory = true);
  ~ScreenGrabber();
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // The desktop's size when the grabber was opened.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool usesSharedMemory() const;

  // Reads the desktop into `frame`, an RGB565 picture of frameWidth x frameHeight
  // pixels without row gaps, from the desktop's top-left corner. Pixels the desktop
  // does not cover are zero; nothing is written past `capacity` bytes. False (and the
  // frame black) when the desktop could not be read.
  bool GrabRgb565(uint8_t* frame, uint32_t frameWidth, uint32_t frameHeight, size_t capacity);

 private:
  struct Connection;
  explicit ScreenGrabber(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> connection_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace vizora::platform

#pragma once
// Turns one camera frame into the program's frame: the window of the sensor picture,
// packed 4:2:2 in the program's byte order (Cb, Y0, Cr, Y1, or with the "Reversed"
// pixel order Cr, Y1, Cb, Y0), window width x window height, rows without gaps.
//
// Packed camera frames are cropped and reordered in one pass, or handed over as they
// are when the camera already sends exactly that; scaled through 4:2:2 planes when the
// camera's size differs. Motion-JPEG frames are decoded to planes (with the decoder's
// own scaling when the window is half the size or less), cropped, scaled and packed.
//
// All memory is taken by Configure; a frame takes none of its own (the JPEG decoder
// and the scaler keep their working rows internally).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/v4l2/format_choice.h"

namespace vizora::v4l2 {

struct FrameLayout {
  uint32_t fourcc = 0;
  uint32_t width = 0;         // the camera frame
  uint32_t height = 0;
  uint32_t bytesPerLine = 0;  // packed frames: the camera's row step; 0 means width x 2
  PixelRect source;           // the part of the camera frame that becomes the window
  uint32_t windowWidth = 0;   // even
  uint32_t windowHeight = 0;
  bool reversedOrder = false;
};

class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Prepares for frames of this layout. False, with the reason in problem(), when the
  // layout cannot be served (a format it does not know, a source outside the frame).
  bool Configure(const FrameLayout& layout);

  // The window, windowBytes() long: inside `frame` itself when the camera's bytes are
  // already the program's, else in the converter's memory (valid until the next call).
  // Null when the frame is damaged (shorter than its size, undecodable): problem()
  // says why, and nothing of it may be delivered.
  uint8_t* Convert(uint8_t* frame, size_t bytesUsed);

  size_t windowBytes() const { return size_t{layout_.windowWidth} * layout_.windowHeight * 2; }
  const char* problem() const { return problem_; }

 private:
  struct Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int strideY;
    int strideUV;
  };

  uint8_t* ConvertPacked(uint8_t* frame, size_t bytesUsed);
  uint8_t* ConvertJpeg(const uint8_t* frame, size_t bytesUsed);
  // Packs the window planes into the output, in the program's order.
  uint8_t* PackWindowPlanes();
  void SetProblem(const char* format, ...) __attribute__((format(printf, 2, 3)));

  FrameLayout layout_;
  int jpegScale_ = 1;  // the decoder delivers 1 / jpegScale_ of the frame's size
  std::unique_ptr<uint8_t[]> output_;
  std::unique_ptr<uint8_t[]> sourcePlanes_;  // the scaled packed source, or the decoded JPEG frame
  size_t sourcePlaneBytes_ = 0;              // per plane
  std::unique_ptr<uint8_t[]> windowPlanes_;  // 4:2:2 planes of the window, before packing
  Planes window_{};
  void* decoder_ = nullptr;  // tjhandle
  const char* problem_ = "";
  char problemText_[200] = {};
};

}  // namespace vizora::v4l2

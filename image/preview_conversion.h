#pragma once
// One camera frame into the screen-sized RGB565 preview picture: fitted with its
// aspect ratio kept, centred, turned as the Rotation setting asks, optionally at half
// size or in grey. Holds no state; everything is recomputed for every frame, so a
// changed setting shows on the next frame. Runs on the capture thread.

#include <cstdint>

#include "image/frame.h"
#include "image/image_buffer.h"
#include "image/preview_kernels.h"

namespace vizora {

// Values of the PhotoScreen / VideoScreen settings. The PXA27x list offers 5, 6 and 0;
// every even mode is the half-size form of the one below it.
enum ScreenMode : int32_t {
  kScreenNull = 0,
  kScreenGray = 1,
  kScreenGraySmall = 2,
  kScreenFull = 3,
  kScreenSmall = 4,
  kScreenPxaFull = 5,
  kScreenPxaSmall = 6,
};

// How a frame of W x H is laid into a BW x BH preview. The frame's x axis runs along
// extent A of the preview (its width for rotations 1 and 3, else its height).
struct PreviewFit {
  uint32_t fx, fy;     // unsigned 16.16 ratios of frame to preview along A and B
  uint32_t step;       // the 16.16 step the kernels use (doubled at half size)
  int32_t a, b;        // preview extents along the frame's x and y axes
  int32_t fitA, fitB;  // the picture's extents along them
  int32_t offA, offB;  // centring offsets
  int32_t row, column; // the picture's top-left corner in the preview
  int32_t mode;        // the screen mode with the half-size forms folded to their full forms
  bool clear;          // the picture leaves part of the preview uncovered
};

// Rotation 0..3 ("None", "90L", "180", "90R"), screen mode 1..6; W, H and the preview
// extents must be non-zero.
PreviewFit FitFrameToPreview(int32_t previewWidth, int32_t previewHeight, uint32_t width, uint32_t height,
                             int32_t rotation, int32_t screenMode);

// Fills the preview. The frame must be packed 4:2:2 (kUyvy422) with an even width;
// anything else, or screen mode 0, leaves the preview black. scratch must hold at least
// 1.5·W·H bytes for the frame's W x H: the PXA27x modes keep their planar working copy
// there (the renderer lends the WorkImage memory from a quarter of its byte size on).
// Nothing is allocated.
void ConvertFrameToPreview(ImageBuffer& preview, const CaptureFrame& frame, int32_t rotation, int32_t screenMode,
                           uint8_t* scratch);

// The same with a given kernel set; tests run every set against the reference.
void ConvertFrameToPreviewWith(const PreviewKernels& kernels, ImageBuffer& preview, const CaptureFrame& frame,
                               int32_t rotation, int32_t screenMode, uint8_t* scratch);

}  // namespace vizora

#include "image/preview_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/planar_420.h"
#include "image/preview_pixels.h"

namespace vizora {

namespace {

// Sizes past this would overflow the 16.16 arithmetic of the kernels; no source
// delivers them.
constexpr uint32_t kLargestFrameSide = 32767;

// Below this many pixels the planar path turns the picture while it converts the frame
// to planar form (in 8x8 blocks) and the resize runs unturned; above it the conversion
// runs straight and the resize turns.
constexpr int64_t kTurnInConversionBelow = 0x20000;

bool Drawable(const CaptureFrame& frame) {
  return frame.format == kUyvy422 && frame.data != nullptr && frame.width >= 2 && frame.width % 2 == 0 &&
         frame.height >= 1 && frame.width <= kLargestFrameSide && frame.height <= kLargestFrameSide;
}

// The kernels' turn codes for each Rotation value: "None" shows the frame turned a
// quarter counter-clockwise, "90L" unturned, "180" a quarter clockwise, "90R" a half turn.
constexpr int32_t kTurnForRotation[4] = {1, 0, 2, 3};

}  // namespace

PreviewFit FitFrameToPreview(int32_t previewWidth, int32_t previewHeight, uint32_t width, uint32_t height,
                             int32_t rotation, int32_t screenMode) {
  PreviewFit fit{};
  const bool alongRows = rotation == 1 || rotation == 3;
  fit.a = alongRows ? previewWidth : previewHeight;
  fit.b = alongRows ? previewHeight : previewWidth;
  fit.fx = static_cast<uint32_t>((static_cast<uint64_t>(width) << 16) / static_cast<uint32_t>(fit.a));
  fit.fy = static_cast<uint32_t>((static_cast<uint64_t>(height) << 16) / static_cast<uint32_t>(fit.b));
  if (fit.fx < fit.fy) {
    fit.step = fit.fy;
    fit.fitA = static_cast<int32_t>((static_cast<uint64_t>(width) * static_cast<uint32_t>(fit.b) / height) & ~3ull);
    fit.fitB = fit.b;
  } else {
    fit.step = fit.fx;
    fit.fitA = fit.a;
    fit.fitB = static_cast<int32_t>((static_cast<uint64_t>(height) * static_cast<uint32_t>(fit.a) / width) & ~3ull);
  }
  // The floors can put the reduced extent a hair past the preview for tiny frames on
  // large previews; the picture never leaves the preview.
  fit.fitA = std::min(fit.fitA, fit.a);
  fit.fitB = std::min(fit.fitB, fit.b);
  fit.mode = screenMode;
  if (screenMode == kScreenGraySmall || screenMode == kScreenSmall || screenMode == kScreenPxaSmall) {
    fit.mode = screenMode - 1;
    fit.fitA /= 2;
    fit.fitB /= 2;
    fit.step *= 2;
  }
  fit.offA = ((fit.a - fit.fitA) / 2 + 2) & ~3;
  fit.offB = ((fit.b - fit.fitB) / 2 + 4) & ~7;
  fit.row = alongRows ? fit.offB : fit.offA;
  fit.column = alongRows ? fit.offA : fit.offB;
  fit.clear = fit.offA != 0 || fit.offB != 0 || fit.fx != fit.fy || fit.fitA < fit.a || fit.fitB < fit.b;
  return fit;
}

void ConvertFrameToPreviewWith(const PreviewKernels& kernels, ImageBuffer& preview, const CaptureFrame& frame,
                               int32_t rotation, int32_t screenMode, uint8_t* scratch) {
  uint16_t* const pixels = preview.pixels();
  const int32_t bw = preview.width();
  const int32_t bh = preview.height();
  if (pixels == nullptr || bw <= 0 || bh <= 0) return;
  const size_t previewBytes = static_cast<size_t>(bw) * static_cast<size_t>(bh) * 2;
  if (screenMode == kScreenNull || !Drawable(frame) || rotation < 0 || rotation > 3 || screenMode < 0 ||
      screenMode > kScreenPxaSmall) {
    std::memset(pixels, 0, previewBytes);
    return;
  }

  const PreviewFit fit = FitFrameToPreview(bw, bh, frame.width, frame.height, rotation, screenMode);
  if (fit.clear) std::memset(pixels, 0, previewBytes);

  const int32_t w = static_cast<int32_t>(frame.width);
  const int32_t h = static_cast<int32_t>(frame.height);
  uint16_t* const origin = pixels + static_cast<ptrdiff_t>(fit.row) * bw + fit.column;
  const int32_t stride = 2 * bw;

  if (fit.mode == kScreenGray || fit.mode == kScreenFull) {
    // Start pixel and steps read the frame in the order the preview is written.
    int32_t start, pixelStep, rowStep, pixelsPerRow, rows;
    switch (rotation) {
      case 0: start = w - 1, pixelStep = w, rowStep = -1, pixelsPerRow = fit.fitB, rows = fit.fitA; break;
      case 1: start = 0, pixelStep = 1, rowStep = w, pixelsPerRow = fit.fitA, rows = fit.fitB; break;
      case 2: start = (h - 1) * w, pixelStep = -w, rowStep = 1, pixelsPerRow = fit.fitB, rows = fit.fitA; break;
      default: start = (h - 1) * w + w - 1, pixelStep = -1, rowStep = -w, pixelsPerRow = fit.fitA, rows = fit.fitB;
    }
    const ScalePackedFn scale = fit.mode == kScreenGray ? kernels.scaleGray : kernels.scaleRgb;
    scale(origin, stride, pixelsPerRow, rows, frame.data, start, pixelStep, rowStep, fit.step);
    return;
  }
  if (fit.mode != kScreenPxaFull) return;

  const int32_t turn = kTurnForRotation[rotation];
  if (fit.step == 2u << 16 || fit.step == 4u << 16 || fit.step == 8u << 16) {
    kernels.decimate(frame.data, 2 * w, origin, stride, bw - fit.column, bh - fit.row, w, h,
                     static_cast<int32_t>(fit.step >> 16), turn);
    return;
  }

  int32_t pw = w, ph = h, dw = fit.fitA, dh = fit.fitB, planarTurn = 0, resizeTurn = turn;
  if (static_cast<int64_t>(w) * h < kTurnInConversionBelow) {
    planarTurn = turn;
    resizeTurn = 0;
    if (rotation == 0 || rotation == 2) {
      std::swap(pw, ph);
      std::swap(dw, dh);
    }
  }
  if (scratch == nullptr || dw < 2 || dh < 2 || pw < 2 || ph < 2) return;
  // First and last samples fall on the first and last even-bounded column and row.
  const int32_t hstep = ((pw & ~1) - 1) * 65536 / ((dw & ~1) - 1);
  const int32_t vstep = ((ph & ~1) - 1) * 65536 / ((dh & ~1) - 1);
  // Unturned, the working copy is a plain reshuffle of the frame, so a set that can
  // read the frame as if it were the copy skips writing and reading it again.
  if (planarTurn == kTurnNone && kernels.resizePacked != nullptr &&
      kernels.resizePacked(frame.data, 2 * w, w, h, origin, stride, dw, dh, resizeTurn, hstep, vstep)) {
    return;
  }
  const size_t frameBytes = FrameByteSize(frame.width, frame.height, frame.format);
  const Planes420 planes{scratch, scratch + frameBytes / 2, scratch + frameBytes / 2 + frameBytes / 8,
                         pw, pw / 2, pw / 2};
  kernels.toPlanar(frame.data, 2 * w, planes, w, h, planarTurn);
  kernels.resize(planes, pw, ph, origin, stride, dw, dh, resizeTurn, hstep, vstep);
}

void ConvertFrameToPreview(ImageBuffer& preview, const CaptureFrame& frame, int32_t rotation, int32_t screenMode,
                           uint8_t* scratch) {
  ConvertFrameToPreviewWith(ActivePreviewKernels(), preview, frame, rotation, screenMode, scratch);
}

}  // namespace vizora

// The packed 4:2:2 frame split into the Y, Cb and Cr planes the encoder libraries and
// the BMP writer take, turned as the picture is oriented.
#include <cstddef>
#include <cstdint>

#include "media/jpeg_front_end.h"
#include "media/planar_picture.h"
#include "media/planar_repack_kernels.h"

namespace vizora {

PlanarLayout PlanarLayoutOf(const JpegSettings& settings) {
  PlanarLayout layout;
  const int32_t width = settings.width > 0 ? settings.width : 0;
  const int32_t height = settings.height > 0 ? settings.height : 0;
  const bool quarterTurn = settings.orientation == 1 || settings.orientation == 3;
  layout.width = quarterTurn ? height : width;
  layout.height = quarterTurn ? width : height;
  if (settings.sampling == kSamplingGrey) {
    layout.sampling = kSamplingGrey;
  } else if (settings.sampling == kSampling422 && !quarterTurn) {
    layout.sampling = kSampling422;
    layout.chromaWidth = layout.width / 2;
    layout.chromaHeight = layout.height;
  } else {
    layout.chromaWidth = layout.width / 2;
    layout.chromaHeight = layout.height / 2;
  }
  return layout;
}

namespace {

// Reads samples of a packed frame by pixel number, so that no access leaves the
// width x height x 2 bytes of the frame, whatever the width.
struct PackedFrame {
  const uint8_t* data;
  size_t width;
  uint8_t Luma(size_t x, size_t y) const { return data[2 * (y * width + x) + 1]; }
  // Chroma of the word holding pixel (x, y); x is the left pixel of its pair.
  uint8_t Cb(size_t x, size_t y) const { return data[4 * ((y * width + x) / 2)]; }
  uint8_t Cr(size_t x, size_t y) const { return data[4 * ((y * width + x) / 2) + 2]; }
};

// Where sample (x, y) of a w x h source plane lands in the turned plane.
struct Turn {
  int32_t orientation;
  size_t w, h;
  size_t operator()(size_t x, size_t y) const {
    switch (orientation) {
      case 1: return (w - 1 - x) * h + y;            // quarter turn counter-clockwise
      case 2: return (h - 1 - y) * w + (w - 1 - x);  // half turn
      case 3: return x * h + (h - 1 - y);            // quarter turn clockwise
      default: return y * w + x;
    }
  }
};

void SplitLuma(uint8_t* plane, const PackedFrame& frame, size_t width, size_t height, int32_t orientation) {
  const Turn turn{orientation, width, height};
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) plane[turn(x, y)] = frame.Luma(x, y);
  }
}

// One chroma plane of chromaWidth x chromaHeight samples; for 4:2:0 each sample is
// the rounded mean of the two source rows it stands for.
template <typename Sample>
void SplitChroma(uint8_t* plane, Sample sample, size_t chromaWidth, size_t chromaHeight, bool halveRows,
                 int32_t orientation) {
  const Turn turn{orientation, chromaWidth, chromaHeight};
  for (size_t j = 0; j < chromaHeight; ++j) {
    for (size_t k = 0; k < chromaWidth; ++k) {
      const int32_t value = halveRows ? (sample(2 * k, 2 * j) + sample(2 * k, 2 * j + 1) + 1) >> 1 : sample(2 * k, j);
      plane[turn(k, j)] = static_cast<uint8_t>(value);
    }
  }
}

// An unturned picture of even width, row by row: every row of the frame starts with
// a whole word, which the kernels split without looking at the others.
void RepackRows(const RepackKernels& kernels, uint8_t* output, const PlanarLayout& layout, const uint8_t* frame,
                size_t width, size_t height) {
  const size_t pairs = width / 2;
  const size_t rowBytes = 2 * width;
  for (size_t y = 0; y < height; ++y) kernels.lumaRow(frame + y * rowBytes, output + y * width, pairs);
  if (layout.sampling == kSamplingGrey) return;
  uint8_t* cb = output + layout.lumaBytes();
  uint8_t* cr = cb + layout.chromaBytes();
  if (layout.sampling == kSampling422) {
    for (size_t y = 0; y < height; ++y) kernels.chromaRow(frame + y * rowBytes, cb + y * pairs, cr + y * pairs, pairs);
    return;
  }
  for (size_t j = 0; j < height / 2; ++j) {
    const uint8_t* upper = frame + 2 * j * rowBytes;
    kernels.chromaMeanRow(upper, upper + rowBytes, cb + j * pairs, cr + j * pairs, pairs);
  }
}

}  // namespace

void RepackFrame(const JpegSettings& settings, uint8_t* output, const CaptureFrame& frame) {
  if (output == nullptr || frame.data == nullptr || settings.width <= 0 || settings.height <= 0) return;
  // Both directions at twice the size: reduce first. A frame enlarged in one
  // direction only is not a size the camera delivers; it is read as it lies.
  if (settings.scaleX == 2 && settings.scaleY == 2) HalveFrame(frame.data, settings.width, settings.height);

  const PlanarLayout layout = PlanarLayoutOf(settings);
  const auto width = static_cast<size_t>(settings.width);
  const auto height = static_cast<size_t>(settings.height);
  const PackedFrame packed{frame.data, width};
  const int32_t orientation = settings.orientation >= 0 && settings.orientation <= 3 ? settings.orientation : 0;
  if (orientation == 0 && width % 2 == 0) {
    RepackRows(ActiveRepackKernels(), output, layout, frame.data, width, height);
    return;
  }
  SplitLuma(output, packed, width, height, orientation);
  if (layout.sampling == kSamplingGrey) return;

  // Chroma sizes in source terms, before turning.
  const size_t chromaWidth = width / 2;
  const bool halveRows = layout.sampling != kSampling422;
  const size_t chromaHeight = halveRows ? height / 2 : height;
  uint8_t* cb = output + layout.lumaBytes();
  uint8_t* cr = cb + layout.chromaBytes();
  SplitChroma(cb, [&](size_t x, size_t y) { return packed.Cb(x, y); }, chromaWidth, chromaHeight, halveRows,
              orientation);
  SplitChroma(cr, [&](size_t x, size_t y) { return packed.Cr(x, y); }, chromaWidth, chromaHeight, halveRows,
              orientation);
}

}  // namespace vizora

/*
 * Turns camera frames, packed 4:2:2 or JPEG, into the program's window as packed 4:2:2 in one of
 * two byte orders. Configure has to succeed first: it checks the layout, picks the decoder's scale
 * and allocates the buffers that Convert then reuses for each frame. Where sizes match, pixels are
 * copied, reordered or packed directly; otherwise they pass through separate source planes, are
 * scaled into the window planes and joined by PackWindowPlanes. A refused frame gives null and
 * leaves its reason in problem_. Results written to output_ last until the next conversion
 * overwrites them.
 */
#include "capture/v4l2/frame_converter.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace vizora::v4l2 {

namespace {

// Byte shuffles of whole 4-byte pixel pairs, repeated over 16 bytes as libyuv wants.
// Camera pairs: YUYV is Y0 Cb Y1 Cr, UYVY is Cb Y0 Cr Y1.
alignas(16) constexpr uint8_t kYuyvToNormal[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
// Both reversed tables end in the same order, Cr Y1 Cb Y0: from YUYV by taking bytes 3, 2, 1, 0,
// from UYVY by taking 2, 3, 0, 1.
alignas(16) constexpr uint8_t kYuyvToReversed[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
alignas(16) constexpr uint8_t kUyvyToReversed[16] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};

// The decoder's own scaling is exact only for whole divisions of the frame; it is
// used when the window needs no more than that share of the source's pixels.
constexpr int kJpegScales[] = {8, 4, 2};

// Gives null instead of throwing, so that Configure can report a shortage as an ordinary problem.
uint8_t* Allocate(size_t bytes) { return new (std::nothrow) uint8_t[bytes]; }

// The left edge and width must be even because two neighbouring pixels share one Cb and one Cr.
// The sums are made in 64 bits so that a large offset plus a size cannot wrap round and seem to
// fit.
bool InsideFrame(const PixelRect& rect, uint32_t width, uint32_t height) {
  return rect.x >= 0 && rect.y >= 0 && rect.width >= 2 && rect.height >= 1 && (rect.x & 1) == 0 &&
         (rect.width & 1) == 0 && int64_t{rect.x} + rect.width <= width && int64_t{rect.y} + rect.height <= height;
}

}  // namespace

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter() {
  if (decoder_ != nullptr) tjDestroy(decoder_);
}

void FrameConverter::SetProblem(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Text longer than the member buffer is cut off but still terminated.
  std::vsnprintf(problemText_, sizeof problemText_, format, arguments);
  va_end(arguments);
  problem_ = problemText_;
}

bool FrameConverter::Configure(const FrameLayout& layout) {
  problem_ = "";
  layout_ = layout;
  const bool jpeg = layout.fourcc == V4L2_PIX_FMT_MJPEG || layout.fourcc == V4L2_PIX_FMT_JPEG;
  if (!IsPackedFormat(layout.fourcc) && !jpeg) {
    SetProblem("the camera's picture format cannot be converted");
    return false;
  }
  if (layout.windowWidth < 2 || (layout.windowWidth & 1) != 0 || layout.windowHeight == 0 ||
      !InsideFrame(layout.source, layout.width, layout.height)) {
    SetProblem("the window %ux%u does not fit the camera's %ux%u frame", layout.windowWidth, layout.windowHeight,
               layout.width, layout.height);
    return false;
  }
  // Zero passes because ConvertPacked then takes the rows as unpadded, two bytes per pixel.
  if (IsPackedFormat(layout.fourcc) && layout.bytesPerLine != 0 && layout.bytesPerLine < layout.width * 2) {
    SetProblem("the camera states %u bytes per row for %u pixels", layout.bytesPerLine, layout.width);
    return false;
  }

  const size_t windowWidth = layout.windowWidth;
  const size_t windowHeight = layout.windowHeight;
  output_.reset(Allocate(windowBytes()));
  windowPlanes_.reset(Allocate(windowWidth * windowHeight * 2));
  // The window planes are 4:2:2: full luma, then two chroma planes of half the width and full
  // height, in one block. For 640 x 480, U starts at byte 307200 and V at 460800, and the block
  // ends at 614400.
  window_ = Planes{windowPlanes_.get(), windowPlanes_.get() + windowWidth * windowHeight,
                   windowPlanes_.get() + windowWidth * windowHeight * 3 / 2, static_cast<int>(windowWidth),
                   static_cast<int>(windowWidth / 2)};

  jpegScale_ = 1;
  if (jpeg) {
    // The strongest reduction that still covers the window wins, since decoding fewer pixels is
    // cheaper. A 1280 x 960 source for a 320 x 240 window fails at 8 (160 x 120) and is taken at
    // 4. If none fits, the scale stays 1.
    for (int scale : kJpegScales) {
      if (layout.width % scale == 0 && layout.height % scale == 0 &&
          static_cast<uint32_t>(layout.source.width / scale) >= layout.windowWidth &&
          static_cast<uint32_t>(layout.source.height / scale) >= layout.windowHeight) {
        jpegScale_ = scale;
        break;
      }
    }
    // Room for every plane at full resolution, whatever sampling the camera uses.
    sourcePlaneBytes_ = size_t{layout.width / jpegScale_ + 16} * (layout.height / jpegScale_ + 16);
    // The decoder outlives a reconfiguration and is created only once; the destructor frees it.
    if (decoder_ == nullptr) decoder_ = tjInitDecompress();
    if (decoder_ == nullptr) {
      SetProblem("cannot start the Motion-JPEG decoder: %s", tjGetErrorStr2(nullptr));
      return false;
    }
  } else {
    sourcePlaneBytes_ = size_t(layout.source.width) * layout.source.height;
  }
  // Three planes of equal size, also for packed input whose chroma needs only half, so that each
  // plane starts at a multiple of sourcePlaneBytes_.
  sourcePlanes_.reset(Allocate(sourcePlaneBytes_ * 3));
  if (!output_ || !windowPlanes_ || !sourcePlanes_) {
    SetProblem("not enough memory for %ux%u frames", layout.width, layout.height);
    return false;
  }
  return true;
}

uint8_t* FrameConverter::Convert(uint8_t* frame, size_t bytesUsed) {
  if (!output_) return nullptr;
  return IsPackedFormat(layout_.fourcc) ? ConvertPacked(frame, bytesUsed) : ConvertJpeg(frame, bytesUsed);
}

uint8_t* FrameConverter::ConvertPacked(uint8_t* frame, size_t bytesUsed) {
  const size_t stride = layout_.bytesPerLine != 0 ? layout_.bytesPerLine : size_t{layout_.width} * 2;
  // The last row need not carry its padding. With 1280 x 720 pixels and a stride of 2688, 719
  // strides plus 2560 bytes make 1935232.
  const size_t needed = stride * (layout_.height - 1) + size_t{layout_.width} * 2;
  if (bytesUsed < needed) {
    SetProblem("a frame of %zu bytes where %zu were due", bytesUsed, needed);
    return nullptr;
  }
  const PixelRect& source = layout_.source;
  const int width = static_cast<int>(layout_.windowWidth);
  const int height = static_cast<int>(layout_.windowHeight);
  // As source.x is even, this lands on the first byte of a pixel pair, which the shuffles and
  // plane splits below rely on.
  const uint8_t* start = frame + source.y * stride + size_t(source.x) * 2;
  const bool uyvy = layout_.fourcc == V4L2_PIX_FMT_UYVY;

  if (source.width == width && source.height == height) {
    if (uyvy && !layout_.reversedOrder) {
      // Whole rows of a frame without row padding are the window as they lie.
      if (source.x == 0 && source.width == static_cast<int32_t>(layout_.width) && stride == size_t(width) * 2) {
        // The result points into the caller's own buffer here, not into output_, so it holds only
        // as long as that buffer is left unchanged.
        return frame + source.y * stride;
      }
      libyuv::CopyPlane(start, static_cast<int>(stride), output_.get(), width * 2, width * 2, height);
      return output_.get();
    }
    const uint8_t* shuffle = uyvy ? kUyvyToReversed : (layout_.reversedOrder ? kYuyvToReversed : kYuyvToNormal);
    // The shuffle treats each 4-byte pixel pair as one ARGB pixel, hence half the width.
    libyuv::ARGBShuffle(start, static_cast<int>(stride), output_.get(), width * 2, shuffle, width / 2, height);
    return output_.get();
  }

  uint8_t* y = sourcePlanes_.get();
  uint8_t* u = y + sourcePlaneBytes_;
  uint8_t* v = u + sourcePlaneBytes_;
  const int halfWidth = source.width / 2;
  // Interleaved pairs cannot be scaled as they are, because neighbouring bytes belong to different
  // components; they are split into planes first.
  if (uyvy) {
    libyuv::UYVYToI422(start, static_cast<int>(stride), y, source.width, u, halfWidth, v, halfWidth, source.width,
                       source.height);
  } else {
    libyuv::YUY2ToI422(start, static_cast<int>(stride), y, source.width, u, halfWidth, v, halfWidth, source.width,
                       source.height);
  }
  libyuv::I422Scale(y, source.width, u, halfWidth, v, halfWidth, source.width, source.height, window_.y,
                    window_.strideY, window_.u, window_.strideUV, window_.v, window_.strideUV, width, height,
                    libyuv::kFilterBox);
  return PackWindowPlanes();
}

uint8_t* FrameConverter::ConvertJpeg(const uint8_t* frame, size_t bytesUsed) {
  int width = 0;
  int height = 0;
  int sampling = 0;
  int colourspace = 0;
  if (tjDecompressHeader3(decoder_, frame, bytesUsed, &width, &height, &sampling, &colourspace) != 0) {
    SetProblem("damaged Motion-JPEG data (%s)", tjGetErrorStr2(decoder_));
    return nullptr;
  }
  // The source planes were sized for the configured frame, so this check must come before
  // decoding: a larger picture would be written past their end.
  if (width != static_cast<int>(layout_.width) || height != static_cast<int>(layout_.height)) {
    SetProblem("a Motion-JPEG frame of %dx%d in a %ux%u stream", width, height, layout_.width, layout_.height);
    return nullptr;
  }
  // The value indexes the decoder's MCU tables further down, so it has to lie within them.
  if (sampling < 0 || sampling >= TJ_NUMSAMP) {
    SetProblem("Motion-JPEG data with an unknown chroma sampling");
    return nullptr;
  }
  const int scaledWidth = width / jpegScale_;
  const int scaledHeight = height / jpegScale_;
  const bool grey = sampling == TJSAMP_GRAY;
  // A grey picture has no chroma planes, so no width is asked for them.
  int strides[3] = {tjPlaneWidth(0, scaledWidth, sampling), grey ? 0 : tjPlaneWidth(1, scaledWidth, sampling),
                    grey ? 0 : tjPlaneWidth(2, scaledWidth, sampling)};
  uint8_t* planes[3] = {sourcePlanes_.get(), sourcePlanes_.get() + sourcePlaneBytes_,
                        sourcePlanes_.get() + sourcePlaneBytes_ * 2};
  // A frame cut short is only a warning to the decoder, which would fill the rest
  // with grey; here it is a damaged frame.
  if (tjDecompressToYUVPlanes(decoder_, frame, bytesUsed, planes, scaledWidth, strides, scaledHeight,
                              TJFLAG_STOPONWARNING) != 0) {
    SetProblem("damaged Motion-JPEG data (%s)", tjGetErrorStr2(decoder_));
    return nullptr;
  }

  const PixelRect& source = layout_.source;
  // Division can make an even edge odd: 20 at scale 4 gives 5, which is lowered to 4 so that luma
  // and chroma start at the same pixel pair.
  const int x = (source.x / jpegScale_) & ~1;
  const int y = source.y / jpegScale_;
  const int sourceWidth = source.width / jpegScale_;
  const int sourceHeight = source.height / jpegScale_;
  const int windowWidth = static_cast<int>(layout_.windowWidth);
  const int windowHeight = static_cast<int>(layout_.windowHeight);
  const uint8_t* luma = planes[0] + y * strides[0] + x;

  // 4:2:2 chroma already has the window's layout, half the width and every row, so an unscaled
  // window is packed straight from the decoded planes.
  if (sampling == TJSAMP_422 && sourceWidth == windowWidth && sourceHeight == windowHeight) {
    libyuv::I422ToUYVY(luma, strides[0], planes[1] + y * strides[1] + x / 2, strides[1],
                       planes[2] + y * strides[2] + x / 2, strides[2], output_.get(), windowWidth * 2, windowWidth,
                       windowHeight);
    if (layout_.reversedOrder) {
      libyuv::ARGBShuffle(output_.get(), windowWidth * 2, output_.get(), windowWidth * 2, kUyvyToReversed,
                          windowWidth / 2, windowHeight);
    }
    return output_.get();
  }

  libyuv::ScalePlane(luma, strides[0], sourceWidth, sourceHeight, window_.y, window_.strideY, windowWidth,
                     windowHeight, libyuv::kFilterBox);
  if (grey) {
    // 128 is the neutral chroma value, which keeps the picture grey.
    libyuv::SetPlane(window_.u, window_.strideUV, windowWidth / 2, windowHeight, 128);
    libyuv::SetPlane(window_.v, window_.strideUV, windowWidth / 2, windowHeight, 128);
  } else {
    // With 4:2:0 the MCU is 16 x 16, so both ratios are 2: a 640 x 480 source has 320 x 240 chroma
    // samples, which are stretched to half the window's width and its full height.
    const int across = tjMCUWidth[sampling] / 8;  // luma pixels per chroma sample
    const int down = tjMCUHeight[sampling] / 8;
    const int chromaX = x / across;
    const int chromaY = y / down;
    // A narrow source can divide to nothing, such as 2 pixels at 4 per sample; at least one sample
    // is kept so that the scaler gets a valid size.
    const int chromaWidth = std::max(1, sourceWidth / across);
    const int chromaHeight = std::max(1, sourceHeight / down);
    for (int plane = 1; plane <= 2; ++plane) {
      uint8_t* target = plane == 1 ? window_.u : window_.v;
      libyuv::ScalePlane(planes[plane] + chromaY * strides[plane] + chromaX, strides[plane], chromaWidth,
                         chromaHeight, target, window_.strideUV, windowWidth / 2, windowHeight, libyuv::kFilterBox);
    }
  }
  return PackWindowPlanes();
}

// The common last step of the paths that scale. It reads only window_, so both planes of chroma
// and the luma must be filled at window size before the call.
uint8_t* FrameConverter::PackWindowPlanes() {
  const int width = static_cast<int>(layout_.windowWidth);
  const int height = static_cast<int>(layout_.windowHeight);
  libyuv::I422ToUYVY(window_.y, window_.strideY, window_.u, window_.strideUV, window_.v, window_.strideUV,
                     output_.get(), width * 2, width, height);
  if (layout_.reversedOrder) {
    // Source and target are the same buffer; that works because each 4-byte group is rearranged
    // within itself.
    libyuv::ARGBShuffle(output_.get(), width * 2, output_.get(), width * 2, kUyvyToReversed, width / 2, height);
  }
  return output_.get();
}

}  // namespace vizora::v4l2

#include "media/jpeg_front_end.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "media/planar_picture.h"

namespace vizora {
namespace {

bool QuarterTurn(int32_t orientation) { return orientation == 1 || orientation == 3; }

JpegEncoderParams EncoderParams(const JpegSettings& s) {
  JpegEncoderParams params{};
  params.width = QuarterTurn(s.orientation) ? s.height : s.width;
  params.height = QuarterTurn(s.orientation) ? s.width : s.height;
  params.precision = 8;
  params.inputKind = s.sampling;
  params.quality = s.quality;
  params.codingMode = OVLENC_BASELINE;
  params.adaptiveQuantisation = 0;
  params.thumbnailEnable = 0;
  params.thumbnailType = OVLENC_THUMBNAIL_RGB;
  params.thumbnailWidth = 160;
  params.thumbnailHeight = 120;
  params.customLumaTableFlag = 0;
  params.customLumaTable = nullptr;
  params.customChromaTableFlag = 0;
  params.customChromaTable = nullptr;
  params.reserved = 1;
  return params;
}

void DestroyExternal(JpegFrontEnd& jpeg) {
  JpegSettings& s = jpeg.settings;
  if (s.external != nullptr && s.external->Destroy != nullptr) s.external->Destroy(s.external);
  s.external = nullptr;
  jpeg.streamEstimate = 0;
}

// Bytes of the frame as captured: the picture times the scale factors, 2 per pixel;
// 0 when the configuration cannot describe a frame.
size_t CapturedFrameBytes(const JpegSettings& s) {
  if (s.width <= 0 || s.height <= 0 || s.scaleX < 1 || s.scaleX > 2 || s.scaleY < 1 || s.scaleY > 2) return 0;
  return static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * static_cast<size_t>(s.scaleX) *
         static_cast<size_t>(s.scaleY) * 2;
}

// The screen's 16-bit frames become packed 4:2:2 where they lie; camera frames
// already are.
void ConvertToPacked(CaptureFrame& frame, size_t byteCount) {
  if (frame.format != kUyvy422) RgbToPackedYuv(frame.data, byteCount, frame.format == kRgb555);
}

}  // namespace

JpegFrontEnd::~JpegFrontEnd() { ReleaseJpeg(*this); }

int32_t ConfigureJpeg(JpegFrontEnd& jpeg, int32_t width, int32_t height, int32_t quality, int32_t sampling,
                      int32_t scaleX, int32_t scaleY, int32_t orientation) {
  if (sampling == kSampling422 && QuarterTurn(orientation)) sampling = kSampling420;
  if (quality == 0) sampling = kSampling420;  // the BMP writer reads 4:2:0 planes
  JpegSettings& s = jpeg.settings;
  s.scaleX = scaleX;
  s.scaleY = scaleY;

  if (s.builtin != nullptr && quality > 0) {
    s.width = width;
    s.height = height;
    s.sampling = sampling;
    s.quality = quality;
    s.orientation = orientation;
    ConfigureBuiltinEncoder(*s.builtin, width, height, scaleX, scaleY, static_cast<JpegSampling>(sampling),
                            static_cast<uint32_t>(orientation), quality);
    return 1;
  }

  const bool unchanged = width == s.width && height == s.height && sampling == s.sampling && quality == s.quality &&
                         orientation == s.orientation;
  // The same values are only settled when they produced an encoder: after a failed
  // factory call the next capture action tries again instead of starting without one.
  if (unchanged && (quality == 0 || s.external != nullptr)) return 1;
  s.width = width;
  s.height = height;
  s.sampling = sampling;
  s.quality = quality;
  s.orientation = orientation;
  if (quality == 0) return 1;
  // An object made for other values must not code this picture, factory or not.
  DestroyExternal(jpeg);
  if (jpeg.factory == nullptr) return 0;

  const JpegEncoderParams params = EncoderParams(s);
  JpegEncoder* created = nullptr;
  if (jpeg.factory(&created, &params) != 0 || created == nullptr) return 0;
  s.external = created;
  int32_t estimate = 0;
  if (created->GetProperty != nullptr) created->GetProperty(created, OVLENC_PROPERTY_SIZE_ESTIMATE, &estimate);
  jpeg.streamEstimate = estimate;
  return 1;
}

int32_t PrepareJpegFromSettings(JpegFrontEnd& jpeg, const SettingsTable& settings, const CaptureGeometry& shown) {
  // The picture and the kept part of the window the snapshot will deliver.
  const CaptureGeometry& geometry = shown;
  const int32_t width = geometry.outputWidth;
  const int32_t height = geometry.outputHeight;
  int32_t scaleX = width > 0 ? geometry.cropWidth / width : 0;
  int32_t scaleY = height > 0 ? geometry.cropHeight / height : 0;
  if (scaleX == 0 || scaleY == 0) scaleX = scaleY = 1;

  const bool still = settings.IsStillMode();
  const int32_t sampling = Value(still ? settings.PhotoFormat : settings.VideoFormat);
  int32_t quality = Value(still ? settings.PhotoQuality : settings.VideoQuality);
  if (still && sampling == 0) quality = 0;  // "BMP"
  const int32_t orientation = (((Value(settings.Orientation) - Value(settings.Rotation)) % 4) + 4) % 4;
  return ConfigureJpeg(jpeg, width, height, quality, sampling, scaleX, scaleY, orientation);
}

uint32_t EncodeFrame(JpegFrontEnd& jpeg, uint8_t* output, size_t capacity, CaptureFrame& frame, bool writeHeader) {
  JpegSettings& s = jpeg.settings;
  if (output == nullptr || frame.data == nullptr) return 0;
  if (s.builtin != nullptr && s.quality > 0) return EncodeBuiltin(*s.builtin, output, capacity, frame, writeHeader);

  // Only the built-in encoder reads 24-bit frames; no source delivers them.
  if (frame.format != kRgb565 && frame.format != kRgb555 && frame.format != kUyvy422) return 0;
  const size_t frameBytes = CapturedFrameBytes(s);
  if (frameBytes == 0 || frameBytes > std::numeric_limits<uint32_t>::max()) return 0;
  // A frame smaller than the configuration says would be read past its end.
  if (FrameByteSize(frame.width, frame.height, frame.format) < frameBytes) return 0;
  if (PlanarLayoutOf(s).totalBytes() > capacity) return 0;

  if (s.quality == 0) {
    ConvertToPacked(frame, frameBytes);
    RepackFrame(s, output, frame);
    return 1;
  }
  if (s.external == nullptr || s.external->Encode == nullptr) return 0;

  ConvertToPacked(frame, frameBytes);
  RepackFrame(s, output, frame);
  uint8_t* stream = frame.data;
  size_t streamRoom = frameBytes;
  if (jpeg.streamEstimate > 0 && static_cast<size_t>(jpeg.streamEstimate) > frameBytes) {
    jpeg.streamScratch.resize(static_cast<size_t>(jpeg.streamEstimate));
    stream = jpeg.streamScratch.data();
    streamRoom = jpeg.streamScratch.size();
  }
  uint32_t length = static_cast<uint32_t>(frameBytes);
  if (s.external->Encode(s.external, output, stream, &length) != 0 || length == 0) return 0;
  if (length > streamRoom || length > capacity) return 0;
  std::memcpy(output, stream, length);
  return length;
}

void ReleaseJpeg(JpegFrontEnd& jpeg) {
  DestroyExternal(jpeg);
  jpeg.streamScratch = {};
  // The built-in object belongs to start-up, which created it; it is only let go.
  jpeg.settings = JpegSettings{};
}

}  // namespace vizora

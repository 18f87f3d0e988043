#pragma once
// The one way a captured frame becomes a JPEG stream, for photos, movie frames and the
// webcam: it owns the encoder configuration, chooses between the program's own encoder
// and an encoder library with the Ovlenc interface, and adapts the frame to what the
// chosen encoder takes. For BMP photos it only repacks the frame into planes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/model/settings_table.h"
#include "encoder/ovlenc.h"
#include "image/capture_geometry.h"
#include "image/frame.h"
#include "media/builtin_encoder.h"

namespace vizora {

struct JpegSettings {
  int32_t sampling = 0;  // JpegSampling (media/builtin_encoder.h)
  int32_t orientation = 0;  // 0 none, 1 quarter turn counter-clockwise, 2 half, 3 quarter clockwise
  int32_t width = 0;        // picture size before turning
  int32_t height = 0;
  int32_t scaleX = 0;       // capture frame size / picture size: 1 or 2
  int32_t scaleY = 0;
  int32_t quality = 0;      // 25..100; 0: BMP, nothing is encoded
  BuiltinJpegEncoder* builtin = nullptr;
  JpegEncoder* external = nullptr;
};

// The front end of one program: its configuration and the encoder library's object.
// Start-up gives it either the built-in encoder or a library's factory.
struct JpegFrontEnd {
  JpegFrontEnd() = default;
  JpegFrontEnd(const JpegFrontEnd&) = delete;
  JpegFrontEnd& operator=(const JpegFrontEnd&) = delete;
  ~JpegFrontEnd();

  JpegSettings settings;
  JpegEncoderFactory factory = nullptr;
  // The library object's output size estimate: how far its Encode may write.
  int32_t streamEstimate = 0;
  // Where the stream goes when the estimate is larger than the frame buffer, which
  // the encoder would otherwise be free to write past.
  std::vector<uint8_t> streamScratch;
};

// 1 when the encoder is ready for these values, 0 when no encoder could be made
// (the next call tries again, even with the same values). A quarter-turned or BMP
// picture is always split 4:2:0.
int32_t ConfigureJpeg(JpegFrontEnd& jpeg, int32_t width, int32_t height, int32_t quality, int32_t sampling,
                      int32_t scaleX, int32_t scaleY, int32_t orientation);
// The arguments of ConfigureJpeg from the settings and the capture geometry that the
// camera shows (the photo's own, also while the preview runs at a smaller one), then
// ConfigureJpeg: what every capture action does before it starts.
int32_t PrepareJpegFromSettings(JpegFrontEnd& jpeg, const SettingsTable& settings, const CaptureGeometry& shown);

// Codes the frame into `output` (capacity bytes): the stream length; 1 for BMP (a
// planar 4:2:0 picture was written instead); 0 on failure, also when the frame is
// smaller than configured or the result does not fit in capacity (nothing is written
// past it). The frame's memory is converted in place and, with an encoder library,
// may be overwritten by the stream.
uint32_t EncodeFrame(JpegFrontEnd& jpeg, uint8_t* output, size_t capacity, CaptureFrame& frame, bool writeHeader);

// 16-bit RGB words to packed 4:2:2 in place, two pixels per 32-bit word.
void RgbToPackedYuv(uint8_t* frame, size_t byteCount, bool rgb555);
// A packed 4:2:2 frame of (2 width) x (2 height) pixels halved in place.
void HalveFrame(uint8_t* frame, int32_t width, int32_t height);
// The packed frame (halved first when captured at twice the size) into Y, Cb, Cr
// planes at `output`, turned as `settings` say; see media/planar_picture.h for the
// layout and the bytes it takes. Any size is repacked completely.
void RepackFrame(const JpegSettings& settings, uint8_t* output, const CaptureFrame& frame);

// Releases the library's encoder object and clears the configuration. The built-in
// encoder object belongs to start-up, which made it; it is only let go.
void ReleaseJpeg(JpegFrontEnd& jpeg);

}  // namespace vizora

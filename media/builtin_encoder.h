#pragma once
// The program's own baseline JPEG encoder, used on the handhelds it was written for
// instead of an encoder library. It reads camera and screen frames as they come, in
// every frame format, and does the colour conversion, the 2:1 reduction and the
// quarter and half turns itself, block by block. The stream header is written once
// per capture action; the following video and webcam frames only add their coded
// data behind it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/frame.h"

namespace vizora {

// How the colour is sampled: the values are those of the photo and video format
// settings, which the encoder libraries' input kinds share.
enum JpegSampling : int32_t { kSampling420 = 1, kSampling422 = 2, kSamplingGrey = 4 };

// The DCT's per-coefficient scale, by vertical frequency (row) and horizontal frequency.
extern const std::array<uint16_t, 64> kDctScaleTable;

struct BuiltinJpegEncoder {
  int32_t width = 0;   // picture size before turning
  int32_t height = 0;
  int32_t scaleX = 1;  // capture frame size / picture size: 1 or 2
  int32_t scaleY = 1;
  JpegSampling sampling = kSampling420;
  uint32_t orientation = 0;  // 0 none, 1 quarter turn counter-clockwise, 2 half, 3 quarter clockwise
  int32_t headerLength = 0;  // bytes of header at the start of the output; 0: still to be written

  alignas(32) std::array<uint16_t, 64> lumaMultipliers{};    // transposed: index 8u + v
  alignas(32) std::array<uint16_t, 64> chromaMultipliers{};
  std::array<uint8_t, 64> lumaTable{};    // quantisation values, natural order
  std::array<uint8_t, 64> chromaTable{};
  // Code tables: code in bits 0-15, length in bits 16-31; 0 for symbols not defined.
  std::array<uint32_t, 256> lumaDc{}, lumaAc{}, chromaDc{}, chromaAc{};
};

// Builds the Huffman code tables; done once at start-up.
void CreateBuiltinEncoder(BuiltinJpegEncoder& encoder);
// Set up for one capture action; the next picture writes the header.
void ConfigureBuiltinEncoder(BuiltinJpegEncoder& encoder, int32_t width, int32_t height, int32_t scaleX,
                             int32_t scaleY, JpegSampling sampling, uint32_t orientation, int32_t quality);
void SetBuiltinQuality(BuiltinJpegEncoder& encoder, int32_t quality);

// The largest stream a picture of this size can give (noise at quality 100): what a
// caller's output buffer must hold.
size_t BuiltinStreamCapacity(int32_t width, int32_t height);

// Codes `frame` (its format; its size is the configured one times the scale) into
// `output`; returns the stream length, header included. Without writeHeader, and
// with a header written before, the header already at the start of `output` is
// kept. Returns 0, writing nothing past `capacity`, when the stream does not fit.
uint32_t EncodeBuiltin(BuiltinJpegEncoder& encoder, uint8_t* output, size_t capacity, const CaptureFrame& frame,
                       bool writeHeader);

}  // namespace vizora

#pragma once
// One still picture to a file: a photo, an interval shot or a screen shot, as JPEG or
// as a 24-bit BMP.

#include <cstdint>
#include <string>

#include "image/frame.h"
#include "image/image_buffer.h"

namespace vizora {

// Plays the shutter click when chosen, names the file, encodes the frame into the
// work image and writes it. True when the file was written completely.
bool SavePhoto(ImageBuffer& work, CaptureFrame& frame);

// A planar 4:2:0 picture (Y, then Cb, then Cr) as a bottom-up 24-bit BMP file.
bool WriteBmp(const std::string& path, const uint8_t* planar, int32_t width, int32_t height);

}  // namespace vizora

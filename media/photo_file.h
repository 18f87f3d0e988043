#pragma once
// One still picture to a file: a photo, an interval shot or a screen shot, as JPEG or
// as a 24-bit BMP.

#include <cstdint>
#include <string>

#include "image/frame.h"
#include "image/image_buffer.h"

namespace vizora {

// Plays the shutter click when chosen, names the file, encodes the frame into the
// work image (all of its byteSize() may be used) and writes it as the JPEG stream or,
// for "BMP" photos, as a BMP. True when the file was written completely. A file that
// cannot be created or written is printed with the cause; a partly written one stays.
bool SavePhoto(ImageBuffer& work, CaptureFrame& frame);

// A planar 4:2:0 picture (Y, then Cb, then Cr) as a bottom-up 24-bit BMP file. A
// chroma sample serves two columns and two rows; with an odd size the last row or
// column shares the one before it. False, with the cause printed, when the file
// cannot be created or written.
bool WriteBmp(const std::string& path, const uint8_t* planar, int32_t width, int32_t height);

// The full path of the next photo, made from the storage settings and the clock;
// start-up sets it to the program's namer, which lives beside the storage list.
using PhotoFileNamer = std::string (*)();
void SetPhotoFileNamer(PhotoFileNamer namer);

}  // namespace vizora

#pragma once
// One still picture to a file: a photo, an interval shot or a screen shot, as JPEG or
// as a 24-bit BMP.

#include <cstdint>
#include <functional>
#include <string>

#include "core/model/settings_table.h"
#include "image/frame.h"
#include "image/image_buffer.h"
#include "platform/sound_player.h"

namespace vizora {

struct JpegFrontEnd;

// What a photo needs besides its frame.
struct PhotoWriter {
  const SettingsTable* settings = nullptr;  // the format and the shutter sound
  JpegFrontEnd* jpeg = nullptr;             // configured for the photo before it is taken
  std::function<std::string()> nameFile;    // the full path of the next photo
  platform::SoundPlayer* shutter = nullptr; // the click; may be null
};

// Plays the shutter click when chosen, names the file, encodes the frame into the
// work image (all of its byteSize() may be used) and writes it as the JPEG stream or,
// for "BMP" photos, as a BMP. True when the file was written completely. A file that
// cannot be created or written is printed with the cause, and nothing is left under
// its name: a photo takes its name only when it is whole on the disk.
bool SavePhoto(const PhotoWriter& writer, ImageBuffer& work, CaptureFrame& frame);

// A planar 4:2:0 picture (Y, then Cb, then Cr) as a bottom-up 24-bit BMP file. A
// chroma sample serves two columns and two rows; with an odd size the last row or
// column shares the one before it. False, with the cause printed, when the file
// cannot be created or written; then no file of that name is made.
bool WriteBmp(const std::string& path, const uint8_t* planar, int32_t width, int32_t height);


}  // namespace vizora

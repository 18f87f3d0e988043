#include "media/photo_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/model/settings_table.h"
#include "media/jpeg_front_end.h"
#include "media/planar_picture.h"
#include "platform/sound_player.h"

namespace vizora {
namespace {

constexpr size_t kBmpHeaderBytes = 54;
constexpr int32_t kPixelsPerMetre = 3780;  // 96 dots per inch

void PrintFileError(const char* what, const std::string& path, int error) {
  std::fprintf(stderr, "vizora: cannot %s %s: %s\n", what, path.c_str(), std::strerror(error));
}

// Closes the file and reports whether everything written reached it.
bool CloseWritten(std::FILE* file, const std::string& path) {
  if (std::fclose(file) != 0) {
    PrintFileError("write", path, errno);
    return false;
  }
  return true;
}

bool WriteAll(std::FILE* file, const std::string& path, const void* data, size_t size) {
  if (std::fwrite(data, 1, size, file) == size) return true;
  PrintFileError("write", path, errno != 0 ? errno : EIO);
  std::fclose(file);  // the file stays as far as it got
  return false;
}

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}

uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

}  // namespace


bool WriteBmp(const std::string& path, const uint8_t* planar, int32_t width, int32_t height) {
  if (planar == nullptr || width <= 0 || height <= 0) return false;
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(height);
  const size_t rowBytes = (3 * w + 3) & ~size_t{3};
  if (rowBytes * h > std::numeric_limits<uint32_t>::max() - kBmpHeaderBytes) return false;
  const auto imageBytes = static_cast<uint32_t>(rowBytes * h);

  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    PrintFileError("create", path, errno);
    return false;
  }
  std::vector<uint8_t> row(rowBytes, 0);  // the padding bytes stay zero

  uint8_t header[kBmpHeaderBytes] = {'B', 'M'};
  Put32(header + 2, static_cast<uint32_t>(kBmpHeaderBytes) + imageBytes);
  Put32(header + 10, kBmpHeaderBytes);
  Put32(header + 14, 40);
  Put32(header + 18, static_cast<uint32_t>(width));
  Put32(header + 22, static_cast<uint32_t>(height));  // positive: bottom row first
  Put16(header + 26, 1);
  Put16(header + 28, 24);
  Put32(header + 34, imageBytes);
  Put32(header + 38, kPixelsPerMetre);
  Put32(header + 42, kPixelsPerMetre);
  if (!WriteAll(file, path, header, sizeof header)) return false;

  const size_t chromaWidth = w / 2;
  const size_t chromaHeight = h / 2;
  const uint8_t* luma = planar;
  const uint8_t* cbPlane = planar + w * h;
  const uint8_t* crPlane = cbPlane + chromaWidth * chromaHeight;
  for (size_t i = 0; i < h; ++i) {
    const size_t y = h - 1 - i;
    const uint8_t* lumaRow = luma + y * w;
    // An odd height or width has one row or column more than the chroma planes
    // cover; it takes the chroma of the one before it.
    const size_t chromaRow = std::min(y / 2, chromaHeight - (chromaHeight > 0 ? 1 : 0));
    for (size_t x = 0; x < w; ++x) {
      int32_t cb = 0;
      int32_t cr = 0;
      if (chromaWidth > 0 && chromaHeight > 0) {
        const size_t sample = chromaRow * chromaWidth + std::min(x / 2, chromaWidth - 1);
        cb = cbPlane[sample] - 128;
        cr = crPlane[sample] - 128;
      }
      const int32_t value = lumaRow[x];
      uint8_t* pixel = row.data() + 3 * x;
      pixel[0] = Clamp(value + ((453 * cb) >> 8));
      pixel[1] = Clamp(value + ((-88 * cb - 183 * cr) >> 8));
      pixel[2] = Clamp(value + ((359 * cr) >> 8));
    }
    if (!WriteAll(file, path, row.data(), rowBytes)) return false;
  }
  return CloseWritten(file, path);
}

bool SavePhoto(const PhotoWriter& writer, ImageBuffer& work, CaptureFrame& frame) {
  const SettingsTable& settings = *writer.settings;
  if (Value(settings.ShutterSound) == 1 && writer.shutter != nullptr) writer.shutter->Play();

  if (!writer.nameFile) {
    std::fprintf(stderr, "vizora: cannot save the photo: no file name is set up\n");
    return false;
  }
  const std::string path = writer.nameFile();
  auto* output = reinterpret_cast<uint8_t*>(work.pixels());
  if (output == nullptr) return false;
  const uint32_t written = EncodeFrame(*writer.jpeg, output, work.byteSize(), frame, true);
  if (written == 0) return false;

  if (settings.IsStillMode() && EffectiveIndex(settings.PhotoFormat) == 0) {
    // The work image holds the planar picture, already turned.
    const PlanarLayout layout = PlanarLayoutOf(writer.jpeg->settings);
    if (layout.totalBytes() > work.byteSize()) return false;
    return WriteBmp(path, output, layout.width, layout.height);
  }

  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    PrintFileError("create", path, errno);
    return false;
  }
  if (!WriteAll(file, path, output, written)) return false;
  return CloseWritten(file, path);
}

}  // namespace vizora

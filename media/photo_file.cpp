#include "media/photo_file.h"

#include <fcntl.h>
#include <unistd.h>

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

// A photo is written under a hidden name beside its own and takes its own name only
// once it is whole and on the disk: a volume that fills up, or a crash, never leaves
// half a photo under the name the album shows. Failures name the photo, not the
// hidden file, which is removed again.
struct PhotoOutput {
  std::string path;  // the photo's own name
  std::string part;  // where it is written until it is whole
  std::FILE* file = nullptr;
};

std::string PartName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".part";
}

bool Fail(PhotoOutput& out, const char* what, int error) {
  PrintFileError(what, out.path, error != 0 ? error : EIO);
  if (out.file != nullptr) std::fclose(out.file);
  out.file = nullptr;
  std::remove(out.part.c_str());
  return false;
}

bool Create(PhotoOutput& out, const std::string& path) {
  out.path = path;
  out.part = PartName(path);
  const int fd = open(out.part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    PrintFileError("create", path, errno);
    return false;
  }
  out.file = fdopen(fd, "wb");
  if (out.file == nullptr) {
    const int error = errno;
    close(fd);
    return Fail(out, "create", error);
  }
  return true;
}

bool WriteAll(PhotoOutput& out, const void* data, size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, out.file) == size) return true;
  return Fail(out, "write", errno);
}

// Everything written reaches the disk, then the photo gets its name.
bool Finish(PhotoOutput& out) {
  errno = 0;
  if (std::fflush(out.file) != 0 || fdatasync(fileno(out.file)) != 0) return Fail(out, "write", errno);
  const int closed = std::fclose(out.file);
  out.file = nullptr;
  if (closed != 0) return Fail(out, "write", errno);
  if (std::rename(out.part.c_str(), out.path.c_str()) != 0) return Fail(out, "write", errno);
  return true;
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

  PhotoOutput out;
  if (!Create(out, path)) return false;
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
  if (!WriteAll(out, header, sizeof header)) return false;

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
    if (!WriteAll(out, row.data(), rowBytes)) return false;
  }
  return Finish(out);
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

  PhotoOutput out;
  return Create(out, path) && WriteAll(out, output, written) && Finish(out);
}

}  // namespace vizora

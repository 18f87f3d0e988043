#pragma once
// Shared libraries loaded at run time: the JPEG encoder and the camera module.
//
// The program names libraries as the handheld builds did; each name maps to a
// Linux file (LibraryFileFor):
//   "Ovlenc.dll"      libovlenc.so          the program's own (ProgramLibraryPath)
//   "JPEGENC.dll"     libjpegenc.so         a device maker's encoder, found on the system library path
//   "HTCcamera.dll"   libvizora-camera.so   the program's own
//   "HTCcamera1.dll"  libvizora-camera1.so  the program's own
// The program's own libraries are beside it in the build tree and in ../lib/vizora
// where it is installed.
// Any other name, and every name that contains a '/', is used as it stands.

#include <string>
#include <string_view>

namespace vizora::platform {

std::string LibraryFileFor(std::string_view name);

class Library {
 public:
  Library() = default;
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  // Loads the library; on failure the result is empty and error() says why.
  static Library Open(std::string_view name);

  explicit operator bool() const { return handle_ != nullptr; }
  const std::string& file() const { return file_; }
  const std::string& error() const { return error_; }
  // The load failed because there is no such file: normal for optional libraries.
  bool missing() const;

  // Address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  template <typename Function>
  Function Find(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

  void Close();

 private:
  void* handle_ = nullptr;
  std::string file_;
  std::string error_;
};

}  // namespace vizora::platform

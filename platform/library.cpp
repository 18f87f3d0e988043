/*
 * Translates the program's library name to a file, loads it with dlopen and owns the resulting
 * handle until Close, destruction or a move. A failed load leaves a null handle and the loader's
 * message, which missing() then inspects.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <array>
#include <utility>

#include "platform/program_path.h"

namespace vizora::platform {

namespace {

struct NameMapping {
  std::string_view name;
  std::string_view file;
  bool programsOwn;  // beside the program or in its lib/vizora, else the system's
};

constexpr std::array<NameMapping, 4> kMappings{{
    {"Ovlenc.dll", "libovlenc.so", true},
    {"JPEGENC.dll", "libjpegenc.so", false},
    {"HTCcamera.dll", "libvizora-camera.so", true},
    {"HTCcamera1.dll", "libvizora-camera1.so", true},
}};

}  // namespace

std::string LibraryFileFor(std::string_view name) {
  for (const NameMapping& mapping : kMappings) {
    if (mapping.name == name) {
      // A bare file name, without a slash, makes dlopen search the system's library path.
      return mapping.programsOwn ? ProgramLibraryPath(mapping.file) : std::string(mapping.file);
    }
  }
  return std::string(name);
}

// Leaves the source with a null handle, so its destructor does not unload the library that now
// belongs here.
Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      file_(std::move(other.file_)),
      error_(std::move(other.error_)) {}

Library& Library::operator=(Library&& other) noexcept {
  // Without this test, assigning an object to itself would unload its own library.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = std::move(other.file_);
    error_ = std::move(other.error_);
  }
  return *this;
}

Library::~Library() { Close(); }

Library Library::Open(std::string_view name) {
  Library library;
  library.file_ = LibraryFileFor(name);
  // RTLD_NOW: a library with a missing dependency fails here, not at a later call.
  library.handle_ = dlopen(library.file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle_ == nullptr) {
    // Read straight after the failure, since dlerror keeps only the latest message and clears it
    // when read.
    const char* reason = dlerror();
    library.error_ = reason != nullptr ? reason : "unknown error";
  }
  return library;
}

bool Library::missing() const {
  // dlopen gives no error code, so the cause is sought in its text. An object that never tried to
  // load has an empty error and does not count as missing.
  return handle_ == nullptr && error_.find("No such file") != std::string::npos;
}

void* Library::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void Library::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  // Makes a second Close, or the destructor after it, do nothing. Addresses obtained from Symbol
  // must not be used from here on.
  handle_ = nullptr;
}

}  // namespace vizora::platform

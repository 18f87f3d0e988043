/*
 * Picks the JPEG encoder for a device and, for the library kind, finds its factory function. The
 * factory doubles as the bound flag: it stays null after a failure, so the next call tries again.
 */
#include "app/encoder_binding.h"

#include <cstdio>

namespace vizora {

EncoderChoice ChooseEncoder(const DeviceProfile& profile) {
  return profile.pxa27x ? EncoderChoice::kBuiltin : EncoderChoice::kLibrary;
}

bool BindEncoderLibrary(EncoderLibrary& binding, std::string_view makerLibrary, std::string_view ownLibrary) {
  if (binding.factory != nullptr) return true;
  binding.library = platform::Library::Open(makerLibrary);
  if (binding.library) {
    binding.factory = binding.library.Find<JpegEncoderFactory>("gCreateJpegImageEncoder");
    if (binding.factory != nullptr) return true;
  }
  // Reached also when the maker's library opened but lacks the entry; the assignment then replaces
  // it.
  binding.library = platform::Library::Open(ownLibrary);
  if (!binding.library) {
    std::fprintf(stderr, "vizora: cannot load the JPEG encoder %s: %s\n", binding.library.file().c_str(),
                 binding.library.error().c_str());
    return false;
  }
  binding.factory = binding.library.Find<JpegEncoderFactory>("Ovlenc");
  if (binding.factory == nullptr) {
    std::fprintf(stderr, "vizora: the JPEG encoder %s has no Ovlenc factory\n", binding.library.file().c_str());
  }
  return binding.factory != nullptr;
}


}  // namespace vizora

#pragma once
// Which JPEG encoder the program uses. On a PXA27x device it is the program's own
// encoder, written for that processor; everywhere else a shared library with the
// Ovlenc interface: a device maker's library when one is installed, else the
// library shipped beside the program.

#include <string_view>

#include "core/model/device_profile.h"
#include "encoder/ovlenc.h"
#include "platform/library.h"

namespace vizora {

enum class EncoderChoice { kBuiltin, kLibrary };

EncoderChoice ChooseEncoder(const DeviceProfile& profile);

struct EncoderLibrary {
  platform::Library library;
  JpegEncoderFactory factory = nullptr;
};

// Binds the factory: `makerLibrary`'s gCreateJpegImageEncoder, else `ownLibrary`'s
// Ovlenc. Already bound: true at once. Prints the cause when the own library fails.
bool BindEncoderLibrary(EncoderLibrary& binding, std::string_view makerLibrary = "JPEGENC.dll",
                        std::string_view ownLibrary = "Ovlenc.dll");


}  // namespace vizora

#pragma once
// A maker's camera library: a shared library exporting the nine camera operations by
// name. Device detection binds it before anything else; a bound library makes the
// device a camera device even when its model is not known.

#include <initializer_list>
#include <string_view>

#include "capture/capture_backend.h"
#include "platform/library.h"

namespace vizora {

struct OemCameraLibrary {
  platform::Library library;  // stays loaded for the whole run, bound or not
  CaptureBackend backend{};   // slots of the exports found; missing ones stay null
};

// Loads the first of `names` that loads and fills the table from its exports. True
// when Camera_Init, Camera_Deinit, Camera_Begin, Camera_End, Camera_SetProperty and
// Camera_GetProperty were all found.
bool BindOemCameraLibrary(OemCameraLibrary& binding,
                          std::initializer_list<std::string_view> names = {"HTCcamera.dll", "HTCcamera1.dll"});

}  // namespace vizora

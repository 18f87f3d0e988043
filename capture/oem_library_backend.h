#pragma once
// A maker's camera library: a shared library exporting the nine camera operations by
// name. Device detection binds it before anything else; a bound library makes the
// device a camera device even when its model is not known.

#include <initializer_list>
#include <string_view>

#include "capture/capture_backend.h"
#include "capture/v4l2/camera_module.h"
#include "platform/library.h"

namespace vizora {

// What Vizora's own camera module offers beyond the nine operations (camera_module.h):
// the device and frame rate to use, the camera's state, and plug events. A maker's
// library has none of it; each entry is null when its export is missing.
struct CameraModuleExtension {
  int32_t (*Configure)(const char* devicePath, int32_t frameIntervalMs, int32_t reversedOrder) = nullptr;
  int32_t (*GetStatus)() = nullptr;
  int32_t (*SetPlugHandler)(VizoraCameraPlugHandler handler, void* context) = nullptr;
  int32_t (*GetFrameCounts)(uint32_t* delivered, uint32_t* skipped) = nullptr;

  // The camera can be told apart from "no camera" and followed as it comes and goes.
  bool followsCameras() const { return GetStatus != nullptr && SetPlugHandler != nullptr; }
};

struct OemCameraLibrary {
  platform::Library library;  // stays loaded for the whole run, bound or not
  CaptureBackend backend{};   // slots of the exports found; missing ones stay null
  CameraModuleExtension extension;
};

// Loads the first of `names` that loads and fills the table from its exports. True
// when Camera_Init, Camera_Deinit, Camera_Begin, Camera_End, Camera_SetProperty and
// Camera_GetProperty were all found.
bool BindOemCameraLibrary(OemCameraLibrary& binding,
                          std::initializer_list<std::string_view> names = {"HTCcamera.dll", "HTCcamera1.dll"});

}  // namespace vizora

/*
 * Binds a camera library's exports to a table of function pointers. The first name that loads is
 * taken for good: if its exports prove incomplete, later names are not tried. The result covers
 * only the six required operations.
 */
#include "capture/oem_library_backend.h"

namespace vizora {

bool BindOemCameraLibrary(OemCameraLibrary& binding, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    // The library is kept in the caller's binding because the pointers found below are valid only
    // while it stays loaded.
    binding.library = platform::Library::Open(name);
    if (binding.library) break;
  }
  if (!binding.library) return false;

  const platform::Library& library = binding.library;
  CaptureBackend& table = binding.backend;
  table.Init = library.Find<decltype(table.Init)>("Camera_Init");
  table.Begin = library.Find<decltype(table.Begin)>("Camera_Begin");
  table.End = library.Find<decltype(table.End)>("Camera_End");
  table.Deinit = library.Find<decltype(table.Deinit)>("Camera_Deinit");
  table.SetProperty = library.Find<decltype(table.SetProperty)>("Camera_SetProperty");
  table.GetProperty = library.Find<decltype(table.GetProperty)>("Camera_GetProperty");
  table.WriteRegister = library.Find<decltype(table.WriteRegister)>("Camera_WriteRegister");
  table.ReadRegister = library.Find<decltype(table.ReadRegister)>("Camera_ReadRegister");
  table.FlashLight = library.Find<decltype(table.FlashLight)>("Camera_FlashLight");
  CameraModuleExtension& extension = binding.extension;
  extension.Configure = library.Find<decltype(extension.Configure)>("VizoraCamera_Configure");
  extension.GetStatus = library.Find<decltype(extension.GetStatus)>("VizoraCamera_GetStatus");
  extension.SetPlugHandler = library.Find<decltype(extension.SetPlugHandler)>("VizoraCamera_SetPlugHandler");
  extension.GetFrameCounts = library.Find<decltype(extension.GetFrameCounts)>("VizoraCamera_GetFrameCounts");
  // Register access, the flash light and the extension entries can be null even when this is true,
  // so they need a check before a call.
  return table.Init != nullptr && table.Deinit != nullptr && table.Begin != nullptr && table.End != nullptr &&
         table.SetProperty != nullptr && table.GetProperty != nullptr;
}

}  // namespace vizora

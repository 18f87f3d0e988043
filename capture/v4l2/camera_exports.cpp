// The exports of libvizora-camera.so: the nine operations of a maker's camera
// library, by the names the program looks up, and the module's own extension.

#include "capture/capture_backend.h"
#include "capture/v4l2/camera_module.h"
#include "capture/v4l2/v4l2_camera.h"

// C linkage keeps the names unmangled, so a lookup by plain name finds them; default visibility
// exports them even when the library is built with hidden symbols.
#define VIZORA_EXPORT extern "C" __attribute__((visibility("default")))

using vizora::BeginParams;
using vizora::v4l2::V4l2Camera;

// C functions carry no object, so the exports that do any work share the one V4l2Camera instance
// and its state.
VIZORA_EXPORT int32_t Camera_Init(int32_t* sensor) { return V4l2Camera::Instance().Init(sensor); }
VIZORA_EXPORT int32_t Camera_Begin(BeginParams* params) { return V4l2Camera::Instance().Begin(params); }
VIZORA_EXPORT int32_t Camera_End() { return V4l2Camera::Instance().End(); }
VIZORA_EXPORT int32_t Camera_Deinit() { return V4l2Camera::Instance().Deinit(); }
// The id and value are passed on unexamined, and the camera object's result goes back unchanged.
VIZORA_EXPORT int32_t Camera_SetProperty(int32_t id, int32_t value) {
  return V4l2Camera::Instance().SetProperty(id, value);
}
VIZORA_EXPORT int32_t Camera_GetProperty(int32_t id, int32_t* value) {
  return V4l2Camera::Instance().GetProperty(id, value);
}
// A V4L2 camera has no sensor registers the program could reach.
VIZORA_EXPORT int32_t Camera_ReadRegister(int32_t, uint16_t*) { return 0; }
// Both arguments are ignored and nothing reaches the camera.
VIZORA_EXPORT int32_t Camera_WriteRegister(int32_t, int32_t) { return 0; }
VIZORA_EXPORT int32_t Camera_FlashLight(int32_t mode) { return V4l2Camera::Instance().FlashLight(mode); }

// Returning 1 says only that the wishes were handed over; a wrong path cannot show up in this
// result.
VIZORA_EXPORT int32_t VizoraCamera_Configure(const char* devicePath, int32_t frameIntervalMs,
                                             int32_t reversedOrder) {
  V4l2Camera::Instance().Configure(devicePath, frameIntervalMs, reversedOrder);
  return 1;
}
VIZORA_EXPORT int32_t VizoraCamera_GetStatus() { return V4l2Camera::Instance().Status(); }
// The bool becomes 1 or 0 because the interface is limited to plain C types.
VIZORA_EXPORT int32_t VizoraCamera_SetPlugHandler(VizoraCameraPlugHandler handler, void* context) {
  return V4l2Camera::Instance().SetPlugHandler(handler, context) ? 1 : 0;
}
// Null pointers are passed on as they are, so FrameCounts has to accept them.
VIZORA_EXPORT int32_t VizoraCamera_GetFrameCounts(uint32_t* delivered, uint32_t* skipped) {
  V4l2Camera::Instance().FrameCounts(delivered, skipped);
  return 1;
}

// A camera library whose operations only identify themselves: each returns its slot
// number plus 100, so a test sees which export landed in which slot. The complete
// one also has the camera module's extension (109-112); the others are a maker's
// library without it.

#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int32_t Camera_Init(int32_t*) { return 100; }
EXPORT int32_t Camera_Begin(void*) { return 101; }
#if !defined(FAKE_CAMERA_no_end)
EXPORT int32_t Camera_End() { return 102; }
#endif
EXPORT int32_t Camera_Deinit() { return 103; }
EXPORT int32_t Camera_SetProperty(int32_t, int32_t) { return 104; }
EXPORT int32_t Camera_GetProperty(int32_t, int32_t*) { return 105; }
EXPORT int32_t Camera_ReadRegister(int32_t, uint16_t*) { return 106; }
EXPORT int32_t Camera_WriteRegister(int32_t, int32_t) { return 107; }
#if !defined(FAKE_CAMERA_no_flash)
EXPORT int32_t Camera_FlashLight(int32_t) { return 108; }
#endif
#if defined(FAKE_CAMERA_complete)
EXPORT int32_t VizoraCamera_Configure(const char*, int32_t, int32_t) { return 109; }
EXPORT int32_t VizoraCamera_GetStatus() { return 110; }
EXPORT int32_t VizoraCamera_SetPlugHandler(void*, void*) { return 111; }
EXPORT int32_t VizoraCamera_GetFrameCounts(uint32_t*, uint32_t*) { return 112; }
#endif

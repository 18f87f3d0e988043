// A camera library whose operations only identify themselves: each returns its slot
// number plus 100, so a test sees which export landed in which slot.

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

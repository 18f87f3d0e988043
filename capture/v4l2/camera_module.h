#ifndef VIZORA_CAPTURE_V4L2_CAMERA_MODULE_H_
#define VIZORA_CAPTURE_V4L2_CAMERA_MODULE_H_
/*
 * What libvizora-camera.so offers beyond the nine camera operations.
 *
 * The nine operations (Camera_Init ... Camera_FlashLight) cannot name a device, a
 * frame rate or the pixel order, and cannot tell the program that a camera came or
 * went. These exports can. Every one of them is optional: a maker's camera library
 * lacks them all, so the program looks each one up by name and does without it when
 * it is missing. Plain C types only, so that any caller can use them.
 *
 * Threads: unless said otherwise, call them from the thread that calls the nine
 * operations (the program's user-interface thread) or from inside the frame callback.
 * None of them blocks for longer than a device command.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * What the program wants of the camera, given at any time; each part takes effect at
 * a stated point, never in the middle of a running capture:
 *   devicePath       the camera to open ("/dev/video2", "/dev/v4l/by-id/..."), the
 *                    "Camera:" key of Config.txt; null or "" for the first camera
 *                    found. Read by the next Camera_Init.
 *   frameIntervalMs  milliseconds per frame (the "Max FPS" setting's value); the camera
 *                    is asked for the nearest rate it offers. 0: its fastest. Read by
 *                    the next Camera_Begin.
 *   reversedOrder    1: frames are delivered with the halves of every 32-bit group
 *                    exchanged (Cr, Y1, Cb, Y0, the "Reversed" pixel order); 0: Cb,
 *                    Y0, Cr, Y1. Read by the next Camera_Begin.
 * Without this call the module opens the first camera, at its fastest rate, in the
 * normal order. Returns 1.
 */
int32_t VizoraCamera_Configure(const char* devicePath, int32_t frameIntervalMs, int32_t reversedOrder);

/* The camera's state, for the program's "No camera" and error messages. */
enum VizoraCameraStatus {
  VIZORA_CAMERA_CLOSED = 0,    /* before Camera_Init, or after Camera_Deinit */
  VIZORA_CAMERA_READY = 1,     /* opened, not capturing */
  VIZORA_CAMERA_STREAMING = 2, /* capturing: frames reach the callback */
  VIZORA_CAMERA_NONE = 3,      /* the last Camera_Init found no camera */
  VIZORA_CAMERA_BUSY = 4,      /* another program holds the camera */
  VIZORA_CAMERA_LOST = 5,      /* the open camera went away (unplugged) */
  VIZORA_CAMERA_FAILED = 6     /* the camera refused (no usable format, a device error) */
};

/* The current VizoraCameraStatus. Any thread; never blocks. */
int32_t VizoraCamera_GetStatus(void);

/*
 * Plug events. `arrived` is 1 when a camera appeared (a video node was added, or the
 * configured device path came back), 0 when one went away (a node vanished, or the
 * open camera stopped answering). Arrivals are reported within about two seconds.
 *
 * The handler runs on a thread of the module. It must return quickly and must not
 * call the module: post the event to the user-interface thread, which then reads
 * VizoraCamera_GetStatus and reopens (Camera_Init, Camera_Begin, properties sent again)
 * or closes. It must not call VizoraCamera_SetPlugHandler either.
 */
typedef void (*VizoraCameraPlugHandler)(void* context, int32_t arrived);

/*
 * Installs the handler (null removes it) and starts watching for cameras, also when
 * Camera_Init has not been called or found none. After it returns, the previous
 * handler is not called again. Returns 1, or 0 when the watch could not be started.
 */
int32_t VizoraCamera_SetPlugHandler(VizoraCameraPlugHandler handler, void* context);

/*
 * Frames since the last successful Camera_Begin: delivered to the callback, and
 * skipped because the camera sent them damaged (too short, undecodable). Either
 * pointer may be null. Any thread. Returns 1.
 */
int32_t VizoraCamera_GetFrameCounts(uint32_t* delivered, uint32_t* skipped);

#ifdef __cplusplus
}
#endif

#endif /* VIZORA_CAPTURE_V4L2_CAMERA_MODULE_H_ */

#ifndef VIZORA_TESTS_V4L2EMU_H_
#define VIZORA_TESTS_V4L2EMU_H_
/*
 * libv4l2emu.so: a USB webcam in user space, for tests on machines without a camera.
 * Preloaded (LD_PRELOAD), it answers open, ioctl, mmap, poll, select, epoll, stat,
 * access, the listing of /dev and inotify on /dev for the device paths it is given,
 * and passes everything else on to the C library.
 *
 * Set up by the environment (read at the first call and again by "reset"):
 *   V4L2EMU_DEVICES  device paths under /dev with options, comma-separated (default
 *                    /dev/video0):
 *                      /dev/video0:torch   a phone-like camera: torch, colour effects,
 *                                          automatic flicker, no hue
 *                      /dev/video1:meta    a metadata node (no camera)
 *                      /dev/video2:absent  starts unplugged
 *                      :yuyv :uyvy :mjpeg  formats of this device only
 *   V4L2EMU_FORMATS  yuyv, uyvy, mjpeg, comma-separated (default yuyv,mjpeg)
 *   V4L2EMU_PICTURE  a binary PPM (P6) scaled to every size the cameras offer; without
 *                    it a generated scene. Every frame carries a small marker in its
 *                    top-left corner that moves from frame to frame.
 *   V4L2EMU_FAULTS   faults of every device, comma-separated (see "fault")
 *   V4L2EMU_CONTROL  a file the emulator reads commands from, one per line, appended
 *                    by another process (read while the emulated devices are used)
 *
 * Commands (v4l2emu_command, or lines of the control file):
 *   unplug PATH      the device vanishes: open fds answer ENODEV, poll POLLERR|POLLHUP
 *   plug PATH        a new instance of the device appears
 *   fault PATH F     F is one of
 *                      short-buffer[=N]   every Nth frame (default 2) reports half its bytes
 *                      corrupt-mjpeg[=N]  every Nth Motion-JPEG frame is cut off halfway
 *                      error-flag[=N]     every Nth frame is marked V4L2_BUF_FLAG_ERROR
 *                      refuse-format      S_FMT and TRY_FMT fail with EINVAL
 *                      busy               another program streams: S_FMT, REQBUFS and
 *                                         STREAMON fail with EBUSY
 *                      vanish[=N]         the device vanishes while capturing frame N+1
 *                      none               clears the device's faults
 *   report PATH FILE writes the device's state to FILE (see EmulatedCamera::Report):
 *                    "streaming 1", "format YUYV 640x480", "interval 1/30" and a line
 *                    "control 0x00980900 128" per control; "unplugged" while it is
 *   reset            forgets all devices and reads the environment again (only while
 *                    no emulated device is open)
 * Controls are read back with VIDIOC_G_CTRL on a descriptor of one's own, or from
 * another process with "report".
 */

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when done, -1 when the command is unknown or cannot be carried out. */
int v4l2emu_command(const char* command);

/* The marker sits in the top-left (width / 8) x (height / 8) of every frame. */
#define V4L2EMU_MARKER_DIVISOR 8

#ifdef __cplusplus
}
#endif

#endif /* VIZORA_TESTS_V4L2EMU_H_ */

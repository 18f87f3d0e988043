#pragma once
// One emulated camera, as its V4L2 driver behaves: formats, controls, priorities and
// the buffer queue with its rules and error returns. Frames are made when they are
// due (at the camera's frame interval, counted from STREAMON) and someone looks: at
// poll, select, epoll and DQBUF. A plugged camera that is unplugged stays dead; plugging
// in again makes a new instance, as the kernel makes a new device.
//
// Everything here runs under the emulator's one lock.

#include <linux/videodev2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulated_controls.h"
#include "picture_source.h"

namespace v4l2emu {

using Clock = std::chrono::steady_clock;

struct CameraOptions {
  std::string path;
  int number = 0;         // the device's minor number
  bool metadata = false;  // a metadata node, not a camera
  bool phone = false;     // torch, colour effects
  bool absent = false;    // starts unplugged
  std::vector<uint32_t> formats;
};

struct Faults {
  int shortBufferEvery = 0;
  int corruptJpegEvery = 0;
  int errorFlagEvery = 0;
  bool refuseFormat = false;
  bool busy = false;
  int vanishAfter = -1;  // frames captured before the camera vanishes
};

// Parses one fault ("short-buffer=3", "busy", "none") into `faults`; false if unknown.
bool ApplyFault(const std::string& fault, Faults& faults);

// One open file of a camera (shared by dup'd descriptors).
struct Handle {
  int priority = V4L2_PRIORITY_DEFAULT;
  std::vector<uint32_t> subscribedControls;
  std::deque<v4l2_event> events;
  uint32_t eventSequence = 0;
};

class EmulatedCamera {
 public:
  EmulatedCamera(CameraOptions options, Faults faults, PictureSource& pictures);
  ~EmulatedCamera();
  EmulatedCamera(const EmulatedCamera&) = delete;
  EmulatedCamera& operator=(const EmulatedCamera&) = delete;

  const CameraOptions& options() const { return options_; }
  Faults& faults() { return faults_; }
  bool plugged() const { return plugged_; }
  void Unplug() { plugged_ = false; }
  // Called (under the lock) when the camera vanishes by itself (the vanish fault).
  void OnVanish(std::function<void()> vanish) { vanish_ = std::move(vanish); }

  void Attach(Handle& handle);
  void Detach(Handle& handle);
  bool attached() const { return !handles_.empty(); }

  // 0 or the errno the driver answers. EAGAIN from DQBUF on a blocking file means:
  // wait for NextFrameDue and ask again.
  int Ioctl(Handle& handle, unsigned long request, void* argument);

  // Makes the frames due by now.
  void Advance();
  // When the next frame will be made, if one will.
  std::optional<Clock::time_point> NextFrameDue() const;
  // Poll bits for `events` now.
  short Readiness(const Handle& handle, short events) const;

  // The camera's state as text, for a test in another process: "streaming 0|1",
  // "format FOURCC WxH", "interval N/D" and one "control 0xID VALUE" line per control
  // (class controls left out).
  std::string Report() const;

  // A mapping of the buffer at `offset`: 0 with the address, or the errno of mmap.
  int Map(uint64_t offset, size_t length, int protection, int flags, void** address);
  void Unmapped(uint64_t offset);

 private:
  struct Buffer {
    int memory = -1;  // memfd
    uint8_t* data = nullptr;
    uint32_t length = 0;
    enum class State { kDequeued, kQueued, kDone } state = State::kDequeued;
    uint32_t bytesUsed = 0;
    uint32_t flags = 0;
    timeval timestamp{};
    uint32_t sequence = 0;
    int mappings = 0;
  };

  int QueryCapability(v4l2_capability& capability) const;
  int EnumerateFormat(v4l2_fmtdesc& description) const;
  int TryFormat(v4l2_format& format) const;
  int SetFormat(Handle& handle, v4l2_format& format);
  int EnumerateSizes(v4l2_frmsizeenum& size) const;
  int EnumerateIntervals(v4l2_frmivalenum& interval) const;
  int GetParameters(v4l2_streamparm& parameters) const;
  int SetParameters(Handle& handle, v4l2_streamparm& parameters);
  int RequestBuffers(Handle& handle, v4l2_requestbuffers& request);
  int CreateBuffers(Handle& handle, v4l2_create_buffers& create);
  int QueryBuffer(v4l2_buffer& buffer) const;
  int QueueBuffer(Handle& handle, v4l2_buffer& buffer);
  int DequeueBuffer(Handle& handle, v4l2_buffer& buffer);
  int StreamOn(Handle& handle, const int* type);
  int StreamOff(Handle& handle, const int* type);
  int QueryControl(v4l2_queryctrl& query) const;
  int QueryExtendedControl(v4l2_query_ext_ctrl& query) const;
  int QueryMenu(v4l2_querymenu& menu) const;
  int GetControl(v4l2_control& control);
  int SetControl(Handle& handle, v4l2_control& control);
  int ExtendedControls(Handle& handle, unsigned long request, v4l2_ext_controls& controls);
  int Subscribe(Handle& handle, const v4l2_event_subscription& subscription);
  int Unsubscribe(Handle& handle, const v4l2_event_subscription& subscription);
  int DequeueEvent(Handle& handle, v4l2_event& event);

  bool FormatOffered(uint32_t fourcc) const;
  std::vector<std::pair<uint32_t, uint32_t>> Sizes() const;
  std::vector<v4l2_fract> Intervals(uint32_t fourcc, uint32_t width, uint32_t height) const;
  uint32_t FrameBytes(uint32_t fourcc, uint32_t width, uint32_t height) const;
  void Describe(v4l2_pix_format& pix) const;
  int HighestPriority() const;
  bool Outranked(const Handle& handle) const;
  bool OwnedByOther(const Handle& handle) const;
  void FreeBuffers();
  int AddBuffers(uint32_t count, uint32_t length);
  void FillBuffer(Buffer& buffer);
  void DescribeBuffer(uint32_t index, v4l2_buffer& out) const;
  void QueueControlEvent(Handle& handle, const EmulatedControl& control, uint32_t changes);
  void ControlChanged(const Handle* origin, uint32_t id, uint32_t changes);

  CameraOptions options_;
  Faults faults_;
  PictureSource& pictures_;
  EmulatedControls controls_;
  bool plugged_ = true;
  std::function<void()> vanish_;
  std::vector<Handle*> handles_;

  uint32_t fourcc_;
  uint32_t width_ = 640;
  uint32_t height_ = 480;
  v4l2_fract interval_{1, 30};

  std::vector<Buffer> buffers_;
  const Handle* owner_ = nullptr;
  bool streaming_ = false;
  bool waitingForBuffers_ = false;
  std::deque<uint32_t> queued_;
  std::deque<uint32_t> done_;
  uint32_t sequence_ = 0;
  uint64_t captured_ = 0;  // frames made since the camera was plugged in
  Clock::time_point nextDue_{};
};

}  // namespace v4l2emu

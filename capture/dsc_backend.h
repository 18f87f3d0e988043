#pragma once
// The camera behind the stream device "DSC1:". Begin configures it with byte-form
// commands (see platform/dsc_protocol.h) and starts the stream; a capture thread reads
// every frame into one buffer with a blocking request and hands it to the frame
// callback. Of the nine camera operations Init, Begin, End, Deinit, SetProperty and
// GetProperty drive the device; the register and flash operations do nothing and
// report success.
//
//   closed ──Init──> opened ──Begin──> started ──End──> opened ──Deinit──> closed
//
// The configuration commands share one 24-byte buffer for the whole life of the
// object: each command writes only its own bytes and the driver receives the rest as
// the command before left them.
//
// A frame read that fails costs a 30 ms pause and the buffer is still delivered with
// what it holds. A read that blocks past the stop time-out (a second) does not hold
// up End or Deinit: when it comes back it delivers nothing, and the buffer and the
// device it uses stay alive until it does.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "capture/capture_backend.h"
#include "capture/capture_thread_control.h"
#include "platform/stream_device.h"

namespace vizora {

class DscBackend {
 public:
  DscBackend() = default;
  DscBackend(const DscBackend&) = delete;
  DscBackend& operator=(const DscBackend&) = delete;

  int32_t Init(int32_t* sensor);  // 1 also when already opened
  int32_t Begin(BeginParams* params);
  int32_t End();
  int32_t Deinit();
  int32_t SetProperty(int32_t id, int32_t value);
  int32_t GetProperty(int32_t id, int32_t* value);

 private:
  struct FrameBuffer;
  void ProduceFrame();
  void SendCommand(const uint8_t* first, size_t length);
  std::shared_ptr<platform::StreamDevice> Device() const;

  // The device and the buffer are replaced by the user-interface thread; the capture
  // thread holds its own references for the length of a frame.
  mutable std::mutex mutex_;
  std::shared_ptr<platform::StreamDevice> device_;
  std::shared_ptr<FrameBuffer> buffer_;

  std::atomic<bool> started_{false};
  std::array<uint8_t, 24> command_{};  // user-interface thread only
  bool readFailing_ = false;           // capture thread only: the failure was reported

  // Last member: destroyed first, so the thread has ended before the rest goes.
  CaptureThreadControl control_;
};

// The operations of the program's one DSC1: camera (the table's functions carry no
// object).
const CaptureBackend& DscBackendTable();

}  // namespace vizora

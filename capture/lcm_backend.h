#pragma once
// The camera behind the stream device "LCM1:". Each of the nine camera operations is
// one control request of its own (see platform/lcm_protocol.h), and Begin hands the
// driver the Begin record unchanged. Frames are not copied: the driver lends the
// capture thread a frame of its own memory, the thread hands it to the frame callback
// and gives it back straight after; the frame is never touched once it went back.
//
//   closed ──Init──> open ──Begin──> capturing ──End──> open ──Deinit──> closed
//
// Around the device the kernel is asked to prepare the display controller for the
// camera (before the device opens) and to take it back (after it closed).
//
// A 320 x 240 sensor read across its whole width has a dark stripe at its right edge;
// the thread paints the last four pixels of each row black so that it does not show.
//
// A frame request that fails costs a 10 ms pause and delivers nothing. One that blocks
// past the stop time-out (a second) does not hold up End or Deinit: when it comes back
// the frame goes straight back to the driver, and the device stays alive until then.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "capture/capture_backend.h"
#include "capture/capture_thread_control.h"
#include "platform/stream_device.h"

namespace vizora {

class LcmBackend {
 public:
  LcmBackend() = default;
  LcmBackend(const LcmBackend&) = delete;
  LcmBackend& operator=(const LcmBackend&) = delete;

  int32_t Init(int32_t* sensor);  // 0 when already open; on failure the sensor reads 1
  int32_t Begin(BeginParams* params);
  int32_t End();
  int32_t Deinit();
  int32_t SetProperty(int32_t id, int32_t value);
  int32_t GetProperty(int32_t id, int32_t* value);
  int32_t ReadRegister(int32_t reg, uint16_t* value);
  int32_t WriteRegister(int32_t reg, int32_t value);
  int32_t FlashLight(int32_t mode);

 private:
  void GiveFrameBack();
  void ProduceFrame();
  std::shared_ptr<platform::StreamDevice> Device() const;
  int32_t Send(uint32_t code, void* input, size_t inputLength, void* output, size_t outputLength) const;

  // Replaced by the user-interface thread; the capture thread holds its own reference
  // for the length of a frame.
  mutable std::mutex mutex_;
  std::shared_ptr<platform::StreamDevice> device_;

  std::atomic<uint32_t> edgeRows_{0};
  bool takeFailing_ = false;  // capture thread only: the failure was reported

  // Last member: destroyed first, so the thread has ended before the rest goes.
  CaptureThreadControl control_;
};

// The operations of the program's one LCM1: camera (the table's functions carry no
// object).
const CaptureBackend& LcmBackendTable();

}  // namespace vizora

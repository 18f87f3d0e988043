#pragma once
// A camera behind "LCM1:" (see lcm_protocol.h) for machines that have none: it takes
// the requests a real one takes, in the order it needs them, and lends frames of the
// window the Begin record names.
//
//   display prepared ──open──> opened ──init──> ready ──begin──> capturing ──end──> ready
//        ^                                        |
//        └──────────── close, display returned <── deinit
//
// Each frame is new memory, lent by "take frame" and freed by "give back" (or when the
// opening goes away), so that a frame used after it went back is a use after free that
// the sanitizers see.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/simulated_camera_driver.h"

namespace vizora::platform {

class SimulatedLcmDriver final : public SimulatedCameraDriver {
 public:
  static std::shared_ptr<SimulatedLcmDriver> Make(const SimulatedCameraSetup& setup = {});

  bool KernelControl(uint32_t code) override;

  // The frame lent now, or null.
  const void* LentFrame() const;
  bool displayPrepared() const;
  std::optional<int32_t> Property(int32_t id) const;

 private:
  explicit SimulatedLcmDriver(const SimulatedCameraSetup& setup);

  bool MayOpen(const DeviceAccess& access) override;
  bool Handle(Opening& opening, Request& request, std::unique_lock<std::mutex>& lock) override;
  void AllClosed() override;
  void LentFrameFreed(const void* frame) override;

  bool Init(const Request& request);
  bool Begin(const Request& request);
  bool TakeFrame(Opening& opening, Request& request, std::unique_lock<std::mutex>& lock);
  bool GiveFrameBack(Opening& opening, Request& request);
  bool Register(const Request& request);
  bool Expect(const Request& request, size_t inputLength, size_t outputLength, const char* what);

  bool displayPrepared_ = false;
  bool ready_ = false;
  bool capturing_ = false;
  SceneWindow window_{};
  const void* lent_ = nullptr;
  std::map<int32_t, int32_t> properties_;
  std::map<int32_t, uint16_t> registers_;
};

}  // namespace vizora::platform

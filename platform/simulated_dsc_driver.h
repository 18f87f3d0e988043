#pragma once
// A camera behind "DSC1:" (see dsc_protocol.h) for machines that have none: it takes
// the requests a real one takes, in the order it needs them, and fills each frame read
// with the scene of the configured window.
//
//   closed ──open──> idle ──window──> configured ──start──> streaming ──stop──> configured
//
// The window command tells only the low 8 bits of the window's width and height; the
// frame read's length (width x height x 2) settles them, within the sensor the size
// code names. The frame shows the middle of the sensor: the commands carry no window
// position. The byte-form commands are checked for the bytes the caller's buffer keeps
// from one command to the next.

#include <array>
#include <map>
#include <memory>
#include <optional>

#include "platform/simulated_camera_driver.h"

namespace vizora::platform {

class SimulatedDscDriver final : public SimulatedCameraDriver {
 public:
  static std::shared_ptr<SimulatedDscDriver> Make(const SimulatedCameraSetup& setup = {});

  bool streaming() const;
  // The value last set for a property, if any.
  std::optional<int32_t> Property(int32_t id) const;

 private:
  explicit SimulatedDscDriver(const SimulatedCameraSetup& setup);

  struct WindowCommand {
    uint8_t sizeCode;
    uint8_t heightLow;
    uint8_t widthLow;
  };

  bool MayOpen(const DeviceAccess& access) override;
  bool Handle(Opening& opening, Request& request, std::unique_lock<std::mutex>& lock) override;
  void AllClosed() override;

  bool GetProperty(const Request& request);
  bool SetPropertyOrCommand(const Request& request);
  bool ShortCommand(const uint8_t* bytes);
  bool LongCommand(const uint8_t* bytes);
  bool ReadFrame(Request& request, std::unique_lock<std::mutex>& lock);
  std::optional<SceneWindow> WindowOfFrame(size_t byteCount) const;

  bool openedShared_ = false;
  std::optional<WindowCommand> window_;
  bool streaming_ = false;
  // Bytes 2-7 as the caller's command buffer holds them after the last command.
  std::array<uint8_t, 6> commandTail_{};
  std::map<int32_t, int32_t> properties_;
};

}  // namespace vizora::platform

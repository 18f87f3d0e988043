#pragma once
// Stream devices: drivers reached by a name such as "DSC1:", spoken to through control
// requests (a code, an input block, an output block), as the handhelds' camera drivers
// are. A driver registers under its name; whoever knows the name opens the device,
// sends requests and closes it, without knowing what stands behind it.
//
// The names form one namespace per process, as the system's device names do: the
// camera sources' operations are plain functions that carry no object, so they find
// their device by name.
//
// Threads: requests may come from several threads at once (a capture thread blocked in
// a frame read while the user-interface thread sets a property). An opened device stays
// alive as long as someone holds it, so a request still running when another thread
// closes the device ends on a live object; after Close, new requests fail.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vizora::platform {

// How a device is opened (the access and sharing asked for).
struct DeviceAccess {
  bool read = true;
  bool write = false;
  bool shared = false;  // others may open it at the same time
};

// One opening of a device.
class StreamDevice {
 public:
  virtual ~StreamDevice() = default;
  // Sends one control request. The driver may write into both blocks (a frame read
  // fills its input block); either may be null with length 0. False when the driver
  // refused or failed the request.
  virtual bool Control(uint32_t code, void* input, size_t inputLength, void* output, size_t outputLength) = 0;
  // Ends this opening. Requests still running finish; later ones fail.
  virtual void Close() = 0;
};

class StreamDriver {
 public:
  virtual ~StreamDriver() = default;
  // A new opening, or null when the device cannot be opened (the driver says why on
  // stderr).
  virtual std::shared_ptr<StreamDevice> Open(const DeviceAccess& access) = 0;
  // A request to the system about this driver's hardware (the kernel's I/O controls
  // that prepare or release what the device shares with the display). False when
  // the driver does not know the code.
  virtual bool KernelControl(uint32_t /*code*/) { return false; }
};

// Makes `driver` the device called `name`, replacing one registered before.
void RegisterStreamDriver(const std::string& name, std::shared_ptr<StreamDriver> driver);
// Removes the device; openings made before stay usable.
void UnregisterStreamDriver(const std::string& name);

// Opens the device called `name`. Null, with the cause printed, when there is no such
// device or its driver refuses.
std::shared_ptr<StreamDevice> OpenStreamDevice(std::string_view name, const DeviceAccess& access);

// A kernel I/O control without buffers, offered to every registered driver in turn;
// true when one of them carried it out.
bool SendKernelControl(uint32_t code);

}  // namespace vizora::platform

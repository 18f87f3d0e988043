#pragma once
// What the two simulated camera drivers ("DSC1:" and "LCM1:") share: openings that stay
// alive while a request runs, a camera that delivers at its own pace, faults a test (or
// a person trying the program) can ask for, and a record of every request.
//
// Each driver checks every request against its protocol: the code, the lengths of the
// blocks, the values of the fields and the order where the protocol fixes one. A
// request that breaks it fails, as a real driver's would, and is noted as a violation
// (kept for tests and printed once on stderr). A request refused for a reason of the
// camera's own (a fault asked for, another program holding the device) fails without
// being a violation.
//
// Faults:
//   FailOpens     the device cannot be opened
//   FailFrames    frame requests fail at once
//   BlockFrames   frame requests wait far longer than the camera's pace, past any stop
//                 time-out, and then complete (also when the device was closed meanwhile:
//                 a request that started finishes on what it was given)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/simulated_scene.h"
#include "platform/stream_device.h"

namespace vizora::platform {

struct SimulatedCameraSetup {
  std::string picturePath{};      // a binary PPM the camera sees; empty: the generated scene
  uint32_t frameIntervalMs = 40;  // the camera's pace: 25 frames a second
  bool keepLog = true;            // record every request (a long run leaves it off)
};

// One request as the driver saw it.
struct DriverRequest {
  enum class Kind { kOpen, kControl, kClose, kKernelControl };
  Kind kind = Kind::kControl;
  uint32_t code = 0;
  std::vector<uint8_t> input{};  // the input block as sent; frame blocks are not copied
  size_t inputLength = 0;
  size_t outputLength = 0;
  bool succeeded = false;
  const void* frame = nullptr;  // the frame memory the request filled, lent or took back
};

// Whether both drivers take `value` for camera property `id`: 1 flicker (1, 2, 4),
// 2 ambience (1, 2, 4, 8), 4-9 the numeric properties (0-255), 10 effect (1, 2, 4, 8,
// 16, 128 for night).
bool IsCameraPropertyValue(int32_t id, int32_t value);
bool IsCameraProperty(int32_t id);

// The little-endian 32-bit word `index` of a request block.
int32_t WordAt(const uint8_t* block, size_t index);
void SetWordAt(uint8_t* block, size_t index, int32_t value);

class SimulatedCameraDriver : public StreamDriver, public std::enable_shared_from_this<SimulatedCameraDriver> {
 public:
  SimulatedCameraDriver(const SimulatedCameraDriver&) = delete;
  SimulatedCameraDriver& operator=(const SimulatedCameraDriver&) = delete;

  std::shared_ptr<StreamDevice> Open(const DeviceAccess& access) final;

  void FailOpens(bool fail);
  // The next `count` frame requests fail; -1: every one until told otherwise, 0: none.
  void FailFrames(int count);
  // The next `count` frame requests first wait `milliseconds`; -1: every one.
  void BlockFrames(uint32_t milliseconds, int count = 1);

  std::vector<DriverRequest> Log() const;
  size_t LogSize() const;
  std::vector<std::string> Violations() const;
  // Openings not yet closed.
  int openings() const;
  // Frames delivered (read or lent) since the driver was made.
  uint64_t framesDelivered() const;

 protected:
  class Opening;
  struct Request {
    uint32_t code;
    uint8_t* input;
    size_t inputLength;
    uint8_t* output;
    size_t outputLength;
    const void* frame = nullptr;  // set by the handler for the log
  };

  SimulatedCameraDriver(std::string name, const SimulatedCameraSetup& setup);

  // Under the lock. May this opening be made? False with a violation noted when the
  // protocol forbids it, or false alone when the camera cannot.
  virtual bool MayOpen(const DeviceAccess& access) = 0;
  // Carries out one request of an open opening; called with `lock` held, which the
  // handler may release while the camera works.
  virtual bool Handle(Opening& opening, Request& request, std::unique_lock<std::mutex>& lock) = 0;
  // Under the lock, once the last opening closed: the camera goes back to rest.
  virtual void AllClosed() {}
  // Under the lock: a frame lent to an opening was freed with the opening.
  virtual void LentFrameFreed(const void* /*frame*/) {}

  // Openings not yet closed (under the lock).
  int OpenCountLocked() const { return openings_; }
  // Notes a broken rule (under the lock).
  void Violation(const std::string& text);
  // Waits for the camera's next frame: its pace, and a block asked for. Releases the
  // lock meanwhile. The frame's number, or nothing when it fails (a fault asked for).
  std::optional<uint64_t> WaitForFrame(std::unique_lock<std::mutex>& lock);
  // Without the lock: the scene guards itself.
  void Render(const SceneWindow& window, uint64_t frame, uint8_t* out);
  // Appends to the log (under the lock); the index of the entry.
  size_t Record(DriverRequest request);
  void SetSucceeded(size_t entry, bool succeeded, const void* frame);

  const std::string name_;
  mutable std::mutex mutex_;

 private:
  bool Control(Opening& opening, uint32_t code, void* input, size_t inputLength, void* output, size_t outputLength);
  void Close(Opening& opening);
  void Dropped(Opening& opening);
  void CloseUnderLock(Opening& opening);

  const SimulatedCameraSetup setup_;
  SimulatedScene scene_;
  uint32_t nextFrameDue_ = 0;
  bool paceStarted_ = false;
  uint64_t framesDelivered_ = 0;
  bool failOpens_ = false;
  int failFrames_ = 0;
  uint32_t blockMs_ = 0;
  int blockFrames_ = 0;
  int openings_ = 0;
  std::vector<DriverRequest> log_;
  std::vector<std::string> violations_;
};

// An opening handed out by a simulated driver. A frame lent to it stays valid until it
// is given back or the opening goes away, whichever is first: whoever still holds the
// opening may still be using the frame.
class SimulatedCameraDriver::Opening final : public StreamDevice {
 public:
  explicit Opening(std::shared_ptr<SimulatedCameraDriver> driver) : driver_(std::move(driver)) {}
  // An opening dropped without Close is closed here, as the system closes the handles
  // a program leaves behind.
  ~Opening() override;
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;
  bool Control(uint32_t code, void* input, size_t inputLength, void* output, size_t outputLength) override;
  void Close() override;

  bool closed = false;                   // under the driver's lock
  std::unique_ptr<uint8_t[]> lentFrame;  // under the driver's lock

 private:
  std::shared_ptr<SimulatedCameraDriver> driver_;
};

}  // namespace vizora::platform

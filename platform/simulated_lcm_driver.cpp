/*
 * Plays the device side of the "LCM1:" protocol, where the driver owns the frame memory and hands
 * out pointers to it. Control passes through nested stages: the display is prepared by a kernel
 * control, then come open, init and begin, and only then can frames be taken. Each handler checks
 * block lengths and stage first, and reports a breach as a violation. A taken frame belongs to its
 * opening until it is given back, while a plain pointer to it is kept for observers. Properties
 * and registers are simple maps that outlive init and close.
 */
#include "platform/simulated_lcm_driver.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/lcm_protocol.h"

namespace vizora::platform {

namespace {

constexpr int32_t kLargestSensorSide = 4096;
constexpr int32_t kMainSensor = 1;
constexpr int32_t kFrontSensor = 2;

// A begin record with any other exposure value is refused.
bool IsExposure(int32_t value) { return value == 2 || value == 4 || value == 6; }

}  // namespace

std::shared_ptr<SimulatedLcmDriver> SimulatedLcmDriver::Make(const SimulatedCameraSetup& setup) {
  return std::shared_ptr<SimulatedLcmDriver>(new SimulatedLcmDriver(setup));
}

SimulatedLcmDriver::SimulatedLcmDriver(const SimulatedCameraSetup& setup)
    : SimulatedCameraDriver(lcm::kDeviceName, setup) {}

const void* SimulatedLcmDriver::LentFrame() const {
  std::lock_guard lock(mutex_);
  return lent_;
}

bool SimulatedLcmDriver::displayPrepared() const {
  std::lock_guard lock(mutex_);
  return displayPrepared_;
}

std::optional<int32_t> SimulatedLcmDriver::Property(int32_t id) const {
  std::lock_guard lock(mutex_);
  const auto found = properties_.find(id);
  if (found == properties_.end()) return std::nullopt;
  return found->second;
}

bool SimulatedLcmDriver::KernelControl(uint32_t code) {
  // Other codes are left alone: they are neither recorded nor reported, and false comes back.
  if (code != lcm::kPrepareDisplayForCamera && code != lcm::kReturnDisplayFromCamera) return false;
  std::lock_guard lock(mutex_);
  DriverRequest record{DriverRequest::Kind::kKernelControl, code};
  // Recorded before the check, so a refused request leaves an entry too; it is marked as succeeded
  // only at the end.
  const size_t entry = Record(std::move(record));
  if (code == lcm::kReturnDisplayFromCamera && OpenCountLocked() > 0) {
    Violation("display taken back from the camera while the camera is open");
    return false;
  }
  // Preparing twice is harmless: an open that failed leaves the display prepared.
  displayPrepared_ = code == lcm::kPrepareDisplayForCamera;
  SetSucceeded(entry, true, nullptr);
  return true;
}

// Unlike the "DSC1:" camera this one asks for read access only and admits a single opening at a
// time, whatever sharing is requested.
bool SimulatedLcmDriver::MayOpen(const DeviceAccess& access) {
  if (!access.read) {
    Violation("opened without read access");
    return false;
  }
  if (!displayPrepared_) {
    Violation("opened before the display controller was prepared for the camera");
    return false;
  }
  if (OpenCountLocked() > 0) {
    std::fprintf(stderr, "vizora: %s already open, and not shared\n", name_.c_str());
    return false;
  }
  return true;
}

// The old window may stay, since it is used for a frame only while capturing, and begin replaces
// it before that.
void SimulatedLcmDriver::AllClosed() {
  ready_ = false;
  capturing_ = false;
}

void SimulatedLcmDriver::LentFrameFreed(const void* frame) {
  // The comparison keeps the pointer when the memory freed is not the frame lent now.
  if (lent_ == frame) lent_ = nullptr;
}

// Checks both block lengths exactly, so handlers may read and write their words without further
// bounds checks. `what` only names the request in the message.
bool SimulatedLcmDriver::Expect(const Request& request, size_t inputLength, size_t outputLength, const char* what) {
  if (request.inputLength == inputLength && request.outputLength == outputLength) return true;
  Violation(std::string(what) + " with " + std::to_string(request.inputLength) + " input and " +
            std::to_string(request.outputLength) + " output bytes");
  return false;
}

bool SimulatedLcmDriver::Handle(Opening& opening, Request& request, std::unique_lock<std::mutex>& lock) {
  // Init is the one request allowed before init. After deinit the same gate closes again, even for
  // giving a frame back.
  if (request.code != lcm::kInit && !ready_) {
    Violation("request " + std::to_string(request.code) + " before init");
    return false;
  }
  switch (request.code) {
    case lcm::kInit:
      return Init(request);
    case lcm::kDeinit:
      if (!Expect(request, 0, 0, "deinit")) return false;
      ready_ = false;
      // Deinit ends a running capture as well, so a later init starts from the ready stage. A
      // frame still lent is not freed here.
      capturing_ = false;
      return true;
    case lcm::kBegin:
      return Begin(request);
    case lcm::kEnd:
      if (!Expect(request, 0, 0, "end")) return false;
      // Ending is accepted even when nothing is captured, and a lent frame remains valid until it
      // is given back.
      capturing_ = false;
      return true;
    case lcm::kSetProperty: {
      if (!Expect(request, 8, 0, "set property")) return false;
      const int32_t id = WordAt(request.input, 0);
      const int32_t value = WordAt(request.input, 1);
      if (!IsCameraPropertyValue(id, value)) {
        Violation("property " + std::to_string(id) + " cannot be " + std::to_string(value));
        return false;
      }
      properties_[id] = value;
      return true;
    }
    case lcm::kGetProperty: {
      if (!Expect(request, 4, 4, "get property")) return false;
      const int32_t id = WordAt(request.input, 0);
      if (!IsCameraProperty(id)) {
        Violation("get property of unknown id " + std::to_string(id));
        return false;
      }
      const auto found = properties_.find(id);
      // Id and value travel in separate blocks here, four bytes each; a property never set reads
      // as 0.
      SetWordAt(request.output, 0, found != properties_.end() ? found->second : 0);
      return true;
    }
    case lcm::kTakeFrame:
      return TakeFrame(opening, request, lock);
    case lcm::kRegister:
      return Register(request);
    case lcm::kFlashLight: {
      if (!Expect(request, 4, 0, "flash light")) return false;
      const int32_t mode = WordAt(request.input, 0);
      // The mode is only checked and not stored, so it has no effect on the frames.
      if (mode != 3 && mode != 4) {
        Violation("flash light mode " + std::to_string(mode));
        return false;
      }
      return true;
    }
    case lcm::kGiveFrameBack:
      return GiveFrameBack(opening, request);
    default:
      Violation("unknown request " + std::to_string(request.code));
      return false;
  }
}

bool SimulatedLcmDriver::Init(const Request& request) {
  if (!Expect(request, 0, 4, "init")) return false;
  if (ready_) {
    Violation("init twice");
    return false;
  }
  // The caller's integer holds the sensor it would like; a camera with one sensor
  // answers with the main one.
  const int32_t wanted = WordAt(request.output, 0);
  // The output block is read before it is overwritten: a wish of 2 is answered with 2, anything
  // else with 1.
  SetWordAt(request.output, 0, wanted == kFrontSensor ? kFrontSensor : kMainSensor);
  ready_ = true;
  return true;
}

// Checks the whole record before touching any state, so a refused begin leaves the previous window
// and stage as they were.
bool SimulatedLcmDriver::Begin(const Request& request) {
  if (!Expect(request, lcm::kBeginRecordBytes, 0, "begin")) return false;
  if (capturing_) {
    Violation("begin while capturing");
    return false;
  }
  const uint8_t* record = request.input;
  const auto word = [record](size_t index) { return WordAt(record, index); };
  // The callback pointer in the middle of the record is as wide as the platform's pointers, so the
  // fields behind it are found from its end and not at fixed offsets.
  const auto wordAfterCallback = [record](size_t index) {
    return WordAt(record + lcm::kBeginCallbackOffset + sizeof(void*), index);
  };
  const int32_t sensorWidth = word(lcm::kSensorWidth);
  const int32_t sensorHeight = word(lcm::kSensorHeight);
  const int32_t left = word(lcm::kWindowLeft);
  const int32_t top = word(lcm::kWindowTop);
  const int32_t right = word(lcm::kWindowRight);
  const int32_t bottom = word(lcm::kWindowBottom);
  std::string fault;
  // Only the first fault is kept, so the violation names one cause even when several fields are
  // wrong.
  const auto note = [&fault](std::string text) {
    if (fault.empty()) fault = std::move(text);
  };
  if (!IsExposure(word(lcm::kExposure))) note("exposure " + std::to_string(word(lcm::kExposure)));
  if (word(lcm::kConstant128) != 128 || word(lcm::kConstant0a) != 0 || word(lcm::kConstant0b) != 0 ||
      word(lcm::kConstant240) != 240 || word(lcm::kConstant320) != 320 || word(lcm::kConstant0c) != 0) {
    note("constant fields");
  }
  // The window is judged only against a plausible sensor. Its right and bottom edges are
  // inclusive, so on a 640-wide sensor 639 is the last valid right edge.
  if (sensorWidth < 1 || sensorWidth > kLargestSensorSide || sensorHeight < 1 || sensorHeight > kLargestSensorSide) {
    note("sensor " + std::to_string(sensorWidth) + "x" + std::to_string(sensorHeight));
  } else if (left < 0 || top < 0 || right < left || bottom < top || right >= sensorWidth || bottom >= sensorHeight) {
    note("window " + std::to_string(left) + "," + std::to_string(top) + ".." + std::to_string(right) + "," +
         std::to_string(bottom) + " past the sensor");
  }
  // The exposure and the four window edges appear a second time after the callback, and both
  // copies must agree.
  if (wordAfterCallback(0) != word(lcm::kExposure) || wordAfterCallback(1) != left || wordAfterCallback(2) != top ||
      wordAfterCallback(3) != right || wordAfterCallback(4) != bottom) {
    note("repeated fields differ");
  }
  if (!fault.empty()) {
    Violation("begin record: " + fault);
    return false;
  }
  // Inclusive edges turn into sizes by adding one: 0 to 639 gives 640. The checks above rule out
  // negative values, so the casts keep them.
  window_ = SceneWindow{static_cast<uint32_t>(sensorWidth),
                        static_cast<uint32_t>(sensorHeight),
                        static_cast<uint32_t>(left),
                        static_cast<uint32_t>(top),
                        static_cast<uint32_t>(right - left + 1),
                        static_cast<uint32_t>(bottom - top + 1)};
  capturing_ = true;
  return true;
}

// Lends one new frame and writes its address, not its pixels, to the output block. The stated
// output length is nevertheless that of the frame: 614400 for a 640x480 window at two bytes a
// pixel.
bool SimulatedLcmDriver::TakeFrame(Opening& opening, Request& request, std::unique_lock<std::mutex>& lock) {
  const size_t frameBytes = size_t{window_.width} * window_.height * 2;
  if (request.inputLength != 0 || request.output == nullptr) {
    Violation("take frame without a pointer to fill, or with input");
    return false;
  }
  if (!capturing_) {
    Violation("take frame while not capturing");
    return false;
  }
  if (request.outputLength != frameBytes) {
    Violation("take frame of " + std::to_string(request.outputLength) + " bytes from a " + std::to_string(frameBytes) +
              "-byte window");
    return false;
  }
  // An opening holds one frame at most; taking another would free the memory the caller may still
  // be reading.
  if (opening.lentFrame) {
    Violation("take frame while the last one is still lent");
    return false;
  }
  // Copied while the mutex is held, so the size allocated and the size rendered agree even if
  // window_ changes during the unlocked part.
  const SceneWindow window = window_;
  const std::optional<uint64_t> number = WaitForFrame(lock);
  if (!number) return false;
  lock.unlock();
  // Failed allocation gives null instead of an exception, which would leave here with the mutex
  // released. The request then simply fails, after the mutex is taken again.
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[frameBytes]);
  if (frame) Render(window, *number, frame.get());
  lock.lock();
  if (!frame) return false;
  uint8_t* address = frame.get();
  // A full pointer: the handhelds' 32-bit address does not hold one on 64-bit systems.
  std::memcpy(request.output, &address, sizeof address);
  // Moving the owner does not move the memory, so the address already written stays valid until
  // the opening lets go of the frame.
  opening.lentFrame = std::move(frame);
  lent_ = address;
  request.frame = address;
  return true;
}

bool SimulatedLcmDriver::GiveFrameBack(Opening& opening, Request& request) {
  if (!Expect(request, 0, 0, "give back")) return false;
  if (opening.lentFrame) {
    // Noted before the memory is freed. From the next line on it is only an address to tell frames
    // apart by and must not be read through.
    request.frame = opening.lentFrame.get();
    opening.lentFrame.reset();
    lent_ = nullptr;
  }
  // Giving back with nothing lent succeeds too.
  return true;
}

// Reads and writes share one request block but lay it out differently: a read has the register
// number as its second word, a write has it in byte 4 and the value in byte 5.
bool SimulatedLcmDriver::Register(const Request& request) {
  if (request.inputLength != lcm::kRegisterRequestBytes) {
    Violation("register request of " + std::to_string(request.inputLength) + " bytes");
    return false;
  }
  const int32_t direction = WordAt(request.input, 0);
  if (direction == lcm::kRegisterRead) {
    if (request.outputLength != 2) {
      Violation("register read into " + std::to_string(request.outputLength) + " bytes");
      return false;
    }
    const auto found = registers_.find(WordAt(request.input, 1));
    const uint16_t value = found != registers_.end() ? found->second : 0;
    // The answer has its low byte first. After a write of 52 to register 18, reading 18 gives the
    // bytes 52 and 0; a register never written gives two zeros.
    request.output[0] = static_cast<uint8_t>(value);
    request.output[1] = static_cast<uint8_t>(value >> 8);
    return true;
  }
  if (direction == lcm::kRegisterWrite && request.outputLength == 0 && request.input[6] == 0 && request.input[7] == 0) {
    registers_[request.input[4]] = request.input[5];
    return true;
  }
  // Reached by an unknown direction, and also by a write with an output block or with nonzero
  // bytes 6 or 7.
  Violation("register request " + std::to_string(direction));
  return false;
}

}  // namespace vizora::platform

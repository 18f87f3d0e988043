/*
 * Plays the device side of the "DSC1:" protocol as a small state machine over two fields, the
 * commanded window and the streaming flag. Each request is checked for block lengths, content and
 * order; one that breaks a rule is reported as a violation and fails without changing that state.
 * A window command must come before start, and start before a frame read. The frame read then
 * combines the stored low bytes with its own length to find the window, waits for a frame and
 * renders it into the caller's block.
 */
#include "platform/simulated_dsc_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dsc_protocol.h"

namespace vizora::platform {

namespace {

// No sensor behind "DSC1:" is larger; a size code 0 window is looked for within it.
constexpr uint32_t kLargestUnnamedSide = 2048;

std::string Bytes(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text.push_back(' ');
    text.append(std::to_string(bytes[i]));
  }
  return text;
}

}  // namespace

std::shared_ptr<SimulatedDscDriver> SimulatedDscDriver::Make(const SimulatedCameraSetup& setup) {
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<SimulatedDscDriver>(new SimulatedDscDriver(setup));
}

SimulatedDscDriver::SimulatedDscDriver(const SimulatedCameraSetup& setup)
    : SimulatedCameraDriver(dsc::kDeviceName, setup) {}

bool SimulatedDscDriver::streaming() const {
  std::lock_guard lock(mutex_);
  return streaming_;
}

std::optional<int32_t> SimulatedDscDriver::Property(int32_t id) const {
  std::lock_guard lock(mutex_);
  const auto found = properties_.find(id);
  if (found == properties_.end()) return std::nullopt;
  return found->second;
}

bool SimulatedDscDriver::MayOpen(const DeviceAccess& access) {
  if (!access.read || !access.write) {
    Violation("opened without read and write access");
    return false;
  }
  // A further opening needs both sides to share: the new one and those already there. The flag is
  // looked at only while something is open, so a stale value after the last close does no harm.
  if (OpenCountLocked() > 0 && !(access.shared && openedShared_)) {
    std::fprintf(stderr, "vizora: %s in use by another opening that does not share it\n", name_.c_str());
    return false;
  }
  openedShared_ = access.shared;
  return true;
}

// A new opening has to send its window command again before it can start. Property values and the
// remembered command bytes outlive the close.
void SimulatedDscDriver::AllClosed() {
  streaming_ = false;
  window_.reset();
}

// Runs with the mutex held through `lock`; only the frame read lets go of it, and it holds it
// again when it returns a frame.
bool SimulatedDscDriver::Handle(Opening&, Request& request, std::unique_lock<std::mutex>& lock) {
  switch (request.code) {
    case dsc::kGetProperty:
      return GetProperty(request);
    case dsc::kSetProperty:
      return SetPropertyOrCommand(request);
    case dsc::kReadFrame:
      return ReadFrame(request, lock);
    case dsc::kStartStream:
      if (request.inputLength != 0 || request.outputLength != 0) {
        Violation("start with a block");
        return false;
      }
      if (!window_) {
        Violation("start before any window command");
        return false;
      }
      streaming_ = true;
      return true;
    case dsc::kStopStream:
      if (request.inputLength != 0 || request.outputLength != 0) {
        Violation("stop with a block");
        return false;
      }
      // The window stays, so the stream can start again without a new window command.
      streaming_ = false;  // also when not streaming: stopping is always allowed
      return true;
    default:
      Violation("unknown request " + std::to_string(request.code));
      return false;
  }
}

bool SimulatedDscDriver::GetProperty(const Request& request) {
  if (request.inputLength != dsc::kPropertyBytes || request.outputLength != 0) {
    Violation("get property with " + std::to_string(request.inputLength) + " input and " +
              std::to_string(request.outputLength) + " output bytes");
    return false;
  }
  const int32_t id = WordAt(request.input, 0);
  if (!IsCameraProperty(id)) {
    Violation("get property of unknown id " + std::to_string(id));
    return false;
  }
  const auto found = properties_.find(id);
  // The answer goes into the second word of the input block, since this request has no output
  // block. A property never set reads as 0.
  SetWordAt(request.input, 1, found != properties_.end() ? found->second : 0);
  return true;
}

bool SimulatedDscDriver::SetPropertyOrCommand(const Request& request) {
  if (request.outputLength != 0) {
    Violation("set property with an output block");
    return false;
  }
  // Properties and byte commands arrive under one request code. A block of property length counts
  // as a property only if its first word is a known id; otherwise it is tried as a command by its
  // length.
  if (request.inputLength == dsc::kPropertyBytes && IsCameraProperty(WordAt(request.input, 0))) {
    const int32_t id = WordAt(request.input, 0);
    const int32_t value = WordAt(request.input, 1);
    if (!IsCameraPropertyValue(id, value)) {
      Violation("property " + std::to_string(id) + " cannot be " + std::to_string(value));
      return false;
    }
    properties_[id] = value;
    return true;
  }
  if (request.inputLength == dsc::kShortCommandBytes) return ShortCommand(request.input);
  if (request.inputLength == dsc::kLongCommandBytes) return LongCommand(request.input);
  Violation("set property with " + std::to_string(request.inputLength) + " bytes");
  return false;
}

// Accepts three fixed byte pairs and changes no state. The remaining six bytes must equal what the
// last accepted window command left in the caller's buffer, or zeros if there was none.
bool SimulatedDscDriver::ShortCommand(const uint8_t* bytes) {
  const bool known = (bytes[0] == dsc::kStreamMode && bytes[1] == dsc::kStreamModeArgument) ||
                     (bytes[0] == dsc::kStreamReset && bytes[1] == dsc::kStreamResetArgument) ||
                     (bytes[0] == dsc::kFrameRate && bytes[1] == dsc::kFrameRateArgument);
  if (!known) {
    Violation("unknown 8-byte command " + Bytes(bytes, 2));
    return false;
  }
  // Bytes 2-7 are not written for these commands: they are what the buffer held.
  if (!std::equal(commandTail_.begin(), commandTail_.end(), bytes + 2)) {
    Violation("command " + std::to_string(bytes[0]) + " carries bytes 2-7 " + Bytes(bytes + 2, 6) +
              " where the buffer held " + Bytes(commandTail_.data(), 6));
    return false;
  }
  return true;
}

// Takes both forms of the window command: the first sets the window while stopped, the second must
// repeat it while streaming. Byte 2 is the size code, byte 4 the low byte of the height and byte 5
// that of the width; for 640x480 these are 224 and 128.
bool SimulatedDscDriver::LongCommand(const uint8_t* bytes) {
  const bool window = bytes[0] == dsc::kWindow && bytes[1] == dsc::kWindowArgument;
  const bool again = bytes[0] == dsc::kWindowAgain && bytes[1] == dsc::kWindowAgainArgument;
  if (!window && !again) {
    Violation("unknown 24-byte command " + Bytes(bytes, 2));
    return false;
  }
  const bool knownSize = bytes[2] == 0 || std::any_of(dsc::kSensorSizes.begin(), dsc::kSensorSizes.end(),
                                                      [&](const dsc::SensorSize& s) { return s.code == bytes[2]; });
  if (!knownSize || bytes[3] != dsc::kWindowByte3 ||
      std::any_of(bytes + 6, bytes + 24, [](uint8_t b) { return b != 0; })) {
    Violation("window command " + Bytes(bytes, 24));
    return false;
  }
  const WindowCommand command{bytes[2], bytes[4], bytes[5]};
  if (window) {
    if (streaming_) {
      Violation("window command while streaming");
      return false;
    }
    window_ = command;
  } else {
    // The repeat changes nothing, so a mismatch is refused instead of moving the window under a
    // running stream.
    if (!streaming_ || !window_ || window_->sizeCode != command.sizeCode || window_->heightLow != command.heightLow ||
        window_->widthLow != command.widthLow) {
      Violation("second window command " + Bytes(bytes, 6) + " does not repeat the window of the running stream");
      return false;
    }
  }
  // Remembered only once the command is accepted. For 640x480 the tail becomes size code, fixed
  // byte 3, 224, 128, 0, 0, which the next short command has to carry.
  std::copy(bytes + 2, bytes + 8, commandTail_.begin());
  return true;
}

std::optional<SceneWindow> SimulatedDscDriver::WindowOfFrame(size_t byteCount) const {
  if (!window_) return std::nullopt;
  uint32_t sensorWidth = kLargestUnnamedSide;
  uint32_t sensorHeight = kLargestUnnamedSide;
  for (const dsc::SensorSize& size : dsc::kSensorSizes) {
    if (size.code == window_->sizeCode) {
      sensorWidth = size.width;
      sensorHeight = size.height;
    }
  }
  // The widest window whose sides end in the commanded low bytes and fill the frame.
  std::optional<SceneWindow> found;
  // Tries widths 256 apart, starting at 256 when the low byte is 0, which also keeps the divisor
  // above zero. With low bytes 128 and 224, size code 0 and 614400 bytes, width 384 gives height
  // 800, whose low byte is 32, so it is passed over; 640 gives 480, which ends in 224 and fits.
  for (uint32_t width = window_->widthLow != 0 ? window_->widthLow : 256; width <= sensorWidth; width += 256) {
    if (byteCount % (size_t{width} * 2) != 0) continue;
    const size_t height = byteCount / (size_t{width} * 2);
    if (height == 0 || height > sensorHeight || height % 256 != window_->heightLow) continue;
    // Later matches replace earlier ones, which is what makes the widest window win.
    found = SceneWindow{sensorWidth, sensorHeight, 0, 0, width, static_cast<uint32_t>(height)};
  }
  if (!found) return std::nullopt;
  if (window_->sizeCode == 0) {
    // An unnamed sensor: the window is all of it.
    found->sensorWidth = found->width;
    found->sensorHeight = found->height;
  } else {
    // The search kept both sides within the sensor, so the unsigned differences cannot wrap. The
    // left edge is rounded down to an even column: a 642-wide window on a 1280-wide sensor starts
    // at 318, not 319.
    found->left = ((found->sensorWidth - found->width) / 2) & ~1u;
    found->top = (found->sensorHeight - found->height) / 2;
  }
  return found;
}

// The frame is written into the request's input block, whose length also picks the window; an
// output block is refused.
bool SimulatedDscDriver::ReadFrame(Request& request, std::unique_lock<std::mutex>& lock) {
  if (request.outputLength != 0) {
    Violation("frame read with an output block");
    return false;
  }
  if (!streaming_) {
    Violation("frame read while the stream is stopped");
    return false;
  }
  const std::optional<SceneWindow> window = WindowOfFrame(request.inputLength);
  if (!window) {
    Violation("frame read of " + std::to_string(request.inputLength) + " bytes, which no commanded window fills");
    return false;
  }
  const std::optional<uint64_t> frame = WaitForFrame(lock);
  if (!frame) return false;
  // Rendering goes on without the mutex, so other callers need not wait for it. It uses the local
  // window and frame number, not members that may change meanwhile.
  lock.unlock();
  Render(*window, *frame, request.input);
  lock.lock();
  request.frame = request.input;
  return true;
}

}  // namespace vizora::platform

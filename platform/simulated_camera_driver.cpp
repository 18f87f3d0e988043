/*
 * Does the part of a simulated camera that does not depend on its protocol: handing out openings,
 * logging requests and timing frames. A request goes from the opening to the driver's Control,
 * which logs it, refuses a closed opening or mismatched blocks and passes the rest to the derived
 * class's Handle. Through WaitForFrame a handler gets the faults asked for and the camera's pace.
 * One mutex guards the log, the faults, the pace and the count of openings; it is released during
 * the sleeps, so that state may change meanwhile.
 */
#include "platform/simulated_camera_driver.h"

#include <cstdio>

#include "platform/tick.h"

namespace vizora::platform {

namespace {

// Control blocks up to this size are kept in the log; frame blocks are larger.
constexpr size_t kLoggedInputBytes = 256;
// A camera that fell behind starts afresh rather than delivering a burst.
constexpr int32_t kLongestCatchUpMs = 1000;

}  // namespace

bool IsCameraPropertyValue(int32_t id, int32_t value) {
  switch (id) {
    case 1:
      return value == 1 || value == 2 || value == 4;
    case 2:
      return value == 1 || value == 2 || value == 4 || value == 8;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return value >= 0 && value <= 255;
    case 10:
      return value == 1 || value == 2 || value == 4 || value == 8 || value == 16 || value == 128;
    default:
      return false;
  }
}

// Each byte is widened to unsigned before its shift, since a top byte of 128 or more would
// overflow an int. The bytes FE FF FF FF read as -2. The block must hold at least index * 4 + 4
// bytes.
int32_t WordAt(const uint8_t* block, size_t index) {
  const uint8_t* b = block + index * 4;
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

void SetWordAt(uint8_t* block, size_t index, int32_t value) {
  uint8_t* b = block + index * 4;
  const auto v = static_cast<uint32_t>(value);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

bool IsCameraProperty(int32_t id) { return id == 1 || id == 2 || (id >= 4 && id <= 10); }

SimulatedCameraDriver::SimulatedCameraDriver(std::string name, const SimulatedCameraSetup& setup)
    : name_(std::move(name)), setup_(setup), scene_(setup.picturePath) {}

std::shared_ptr<StreamDevice> SimulatedCameraDriver::Open(const DeviceAccess& access) {
  std::unique_lock lock(mutex_);
  const size_t entry = Record({DriverRequest::Kind::kOpen});
  if (failOpens_) {
    std::fprintf(stderr, "vizora: %s the camera does not answer\n", name_.c_str());
    return nullptr;
  }
  if (!MayOpen(access)) return nullptr;
  ++openings_;
  SetSucceeded(entry, true, nullptr);
  // shared_from_this needs a driver already owned by a shared_ptr; the opening's own reference
  // then keeps the driver alive as long as the opening.
  return std::make_shared<Opening>(shared_from_this());
}

bool SimulatedCameraDriver::Opening::Control(uint32_t code, void* input, size_t inputLength, void* output,
                                             size_t outputLength) {
  return driver_->Control(*this, code, input, inputLength, output, outputLength);
}

void SimulatedCameraDriver::Opening::Close() { driver_->Close(*this); }

SimulatedCameraDriver::Opening::~Opening() { driver_->Dropped(*this); }

bool SimulatedCameraDriver::Control(Opening& opening, uint32_t code, void* input, size_t inputLength, void* output,
                                    size_t outputLength) {
  std::unique_lock lock(mutex_);
  DriverRequest record{DriverRequest::Kind::kControl, code};
  record.inputLength = inputLength;
  record.outputLength = outputLength;
  if (input != nullptr && inputLength <= kLoggedInputBytes) {
    const auto* bytes = static_cast<const uint8_t*>(input);
    record.input.assign(bytes, bytes + inputLength);
  }
  const size_t entry = Record(std::move(record));
  if (opening.closed) return false;  // a closed handle: refused, as any driver would
  if ((input == nullptr) != (inputLength == 0) || (output == nullptr) != (outputLength == 0)) {
    Violation("request " + std::to_string(code) + ": a block without its length, or a length without its block");
    return false;
  }
  Request request{code, static_cast<uint8_t*>(input), inputLength, static_cast<uint8_t*>(output), outputLength};
  const bool succeeded = Handle(opening, request, lock);
  // The handler may release the lock, and other requests may then grow the log and move its
  // entries, so the entry is found again by its index.
  SetSucceeded(entry, succeeded, request.frame);
  return succeeded;
}

void SimulatedCameraDriver::Close(Opening& opening) {
  std::lock_guard lock(mutex_);
  const size_t entry = Record({DriverRequest::Kind::kClose});
  if (opening.closed) {
    Violation("closed twice");
    return;
  }
  SetSucceeded(entry, true, nullptr);
  CloseUnderLock(opening);
}

// Runs from the opening's destructor and takes the lock, so the last reference to an opening must
// not be dropped while the lock is held. An opening already closed is not counted down again.
void SimulatedCameraDriver::Dropped(Opening& opening) {
  std::lock_guard lock(mutex_);
  if (!opening.closed) CloseUnderLock(opening);
  if (opening.lentFrame) {
    // Told while the memory still exists, so the address cannot yet have been reused.
    LentFrameFreed(opening.lentFrame.get());
    opening.lentFrame.reset();
  }
}

void SimulatedCameraDriver::CloseUnderLock(Opening& opening) {
  opening.closed = true;
  if (--openings_ == 0) AllClosed();
}

void SimulatedCameraDriver::FailOpens(bool fail) {
  std::lock_guard lock(mutex_);
  failOpens_ = fail;
}

void SimulatedCameraDriver::FailFrames(int count) {
  std::lock_guard lock(mutex_);
  failFrames_ = count;
}

void SimulatedCameraDriver::BlockFrames(uint32_t milliseconds, int count) {
  std::lock_guard lock(mutex_);
  blockMs_ = milliseconds;
  blockFrames_ = count;
}

std::vector<DriverRequest> SimulatedCameraDriver::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t SimulatedCameraDriver::LogSize() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

std::vector<std::string> SimulatedCameraDriver::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

int SimulatedCameraDriver::openings() const {
  std::lock_guard lock(mutex_);
  return openings_;
}

uint64_t SimulatedCameraDriver::framesDelivered() const {
  std::lock_guard lock(mutex_);
  return framesDelivered_;
}

void SimulatedCameraDriver::Violation(const std::string& text) {
  std::fprintf(stderr, "vizora: %s refused: %s\n", name_.c_str(), text.c_str());
  violations_.push_back(text);
}

std::optional<uint64_t> SimulatedCameraDriver::WaitForFrame(std::unique_lock<std::mutex>& lock) {
  // A failure asked for comes at once: it uses up neither a frame number nor a turn in the pace. A
  // negative count is not reduced and so lasts until changed.
  if (failFrames_ != 0) {
    if (failFrames_ > 0) --failFrames_;
    return std::nullopt;
  }
  if (blockFrames_ != 0) {
    if (blockFrames_ > 0) --blockFrames_;
    const uint32_t block = blockMs_;
    lock.unlock();
    SleepMs(block);
    lock.lock();
  }
  // The camera's own pace: one frame every interval, whoever asks. One that fell far
  // behind (nobody asked for a while) starts afresh rather than delivering a burst.
  const uint32_t now = TickCount();
  // The signed difference stays right when the tick counter wraps. With 40 ms a frame and one due
  // at 1000, a request at 1015 is served at once and the next is due at 1040; one at 1020 then
  // waits 20 ms. Had that second request come at 2100, it would be 1060 ms late and the pace would
  // restart there.
  if (!paceStarted_ || static_cast<int32_t>(now - nextFrameDue_) > kLongestCatchUpMs) {
    nextFrameDue_ = now;
    paceStarted_ = true;
  }
  const auto ahead = static_cast<int32_t>(nextFrameDue_ - now);
  // Moved on before the lock is released, so a second request arriving during the sleep waits for
  // the following frame.
  nextFrameDue_ += setup_.frameIntervalMs;
  if (ahead > 0) {
    lock.unlock();
    SleepMs(static_cast<uint32_t>(ahead));
    lock.lock();
  }
  return framesDelivered_++;
}

void SimulatedCameraDriver::Render(const SceneWindow& window, uint64_t frame, uint8_t* out) {
  scene_.Render(window, frame, out);
}

size_t SimulatedCameraDriver::Record(DriverRequest request) {
  // SIZE_MAX is never below the log's size, so SetSucceeded skips it when no log is kept.
  if (!setup_.keepLog) return SIZE_MAX;
  log_.push_back(std::move(request));
  return log_.size() - 1;
}

void SimulatedCameraDriver::SetSucceeded(size_t entry, bool succeeded, const void* frame) {
  if (entry >= log_.size()) return;
  log_[entry].succeeded = succeeded;
  log_[entry].frame = frame;
}

}  // namespace vizora::platform

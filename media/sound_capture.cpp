/*
 * Passes sound from the device's thread to the taker through a ring whose indices and byte counts
 * share one mutex. Configure sizes the ring, Start empties it, Append writes behind the queued
 * buffers and Take frees the oldest. While the ring is full Append just counts the bytes, and
 * later queues buffers marked silent in their place.
 */
#include "media/sound_capture.h"

#include <algorithm>
#include <cstring>

namespace vizora {

void SoundCapture::Configure(uint32_t count, uint32_t intervalMs) {
  std::lock_guard lock(mutex_);
  if (count == 0 || intervalMs == 0 || running_) return;
  count_ = count;
  intervalMs_ = intervalMs;
  bufferBytes_ = intervalMs * kBytesPerMs;
  ring_.assign(static_cast<size_t>(count_) * bufferBytes_, 0);
  ring_.shrink_to_fit();
  silent_.assign(count_, 0);
  copy_.assign(bufferBytes_, 0);
  head_ = queued_ = fill_ = 0;
  lostBytes_ = 0;
}

uint32_t SoundCapture::bufferInterval() const {
  std::lock_guard lock(mutex_);
  return intervalMs_;
}

uint32_t SoundCapture::bufferBytes() const {
  std::lock_guard lock(mutex_);
  return bufferBytes_;
}

uint32_t SoundCapture::bufferCount() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool SoundCapture::Start() {
  uint32_t samplesPerBuffer = 0;
  {
    std::lock_guard lock(mutex_);
    if (running_ || count_ == 0) return false;
    head_ = queued_ = fill_ = 0;
    lostBytes_ = 0;
    samplesPerBuffer = bufferBytes_ / platform::SoundInput::kBytesPerSample;
    running_ = true;  // Configure must not move the ring under the device
  }
  // The device is driven without the lock: its thread takes the lock to deliver.
  if (input_.Open(samplesPerBuffer, &SoundCapture::Deliver, this) && input_.Start()) return true;
  Stop();
  return false;
}

void SoundCapture::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
  }
  // Closed without the lock and with running_ still true, so Configure keeps refusing to replace
  // the ring until the device has closed.
  input_.Close();
  std::lock_guard lock(mutex_);
  running_ = false;
}

bool SoundCapture::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool SoundCapture::lost() const { return running() && input_.Lost(); }

std::span<const uint8_t> SoundCapture::Take() {
  std::lock_guard lock(mutex_);
  if (queued_ == 0) return {};
  if (silent_[head_]) {
    // A silent buffer's place in the ring still holds old sound, so zeros go to the copy instead.
    std::fill(copy_.begin(), copy_.end(), uint8_t{0});
  } else {
    std::memcpy(copy_.data(), &ring_[static_cast<size_t>(head_) * bufferBytes_], bufferBytes_);
  }
  head_ = (head_ + 1) % count_;
  --queued_;
  return {copy_.data(), copy_.size()};
}

void SoundCapture::DiscardQueued() {
  std::lock_guard lock(mutex_);
  // The head moves to the buffer being filled, so fill_ stays valid. The max avoids a division by
  // zero before Configure.
  head_ = (head_ + queued_) % std::max(count_, 1u);
  queued_ = 0;
}

void SoundCapture::Deliver(void* self, const uint8_t* samples, size_t bytes) {
  static_cast<SoundCapture*>(self)->Append(samples, bytes);
}

void SoundCapture::Append(const uint8_t* samples, size_t bytes) {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return;
  while (bytes > 0) {
    // Whole buffers lost earlier go in first, as silence, in their place in time.
    while (fill_ == 0 && lostBytes_ >= bufferBytes_ && queued_ < count_) {
      silent_[(head_ + queued_) % count_] = 1;
      ++queued_;
      lostBytes_ -= bufferBytes_;
    }
    if (queued_ == count_) {
      // fill_ is 0 here, because a buffer joins the queue when complete. With 640-byte buffers,
      // 1000 lost bytes become one silent buffer once there is room, and 360 stay owed.
      lostBytes_ += bytes;
      return;
    }
    const uint32_t tail = (head_ + queued_) % count_;
    const size_t part = std::min<size_t>(bytes, bufferBytes_ - fill_);
    std::memcpy(&ring_[static_cast<size_t>(tail) * bufferBytes_ + fill_], samples, part);
    silent_[tail] = 0;
    fill_ += static_cast<uint32_t>(part);
    samples += part;
    bytes -= part;
    if (fill_ == bufferBytes_) {
      ++queued_;
      fill_ = 0;
    }
  }
}

}  // namespace vizora

#pragma once
// The movie's sound: a ring of buffers that each hold exactly one frame interval of
// 8000 Hz 16-bit mono sound, filled on the recording device's thread and taken,
// oldest first, by the movie writer on the capture thread, one buffer per frame slot.
// The ring holds about four seconds; sound that finds it full is lost, and the ring
// puts the same length of silence in its place, so that later sound keeps its time.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/sound_input.h"

namespace vizora {

class SoundCapture {
 public:
  static constexpr uint32_t kBytesPerMs = 16;  // 8000 samples of 2 bytes per second
  static constexpr uint32_t kRingMs = 4000;    // how much sound the ring can hold back

  explicit SoundCapture(platform::SoundInput& input) : input_(input) {}
  SoundCapture(const SoundCapture&) = delete;
  SoundCapture& operator=(const SoundCapture&) = delete;
  ~SoundCapture() { Stop(); }

  // `count` buffers of `intervalMs` of sound each (interval x 16 bytes), replacing the
  // previous ring. A count or interval of 0, or a recording in progress, changes
  // nothing. Movies at the same frame interval keep the same ring.
  void Configure(uint32_t count, uint32_t intervalMs);
  uint32_t bufferInterval() const;
  uint32_t bufferBytes() const;
  uint32_t bufferCount() const;

  // Opens the recording device and starts it with an empty queue; false when the
  // ring is not configured or the device cannot be opened or started (the cause
  // is printed by the device).
  bool Start();
  // Stops and closes the device; the ring stays for the next movie.
  void Stop();
  bool running() const;
  // The device stopped delivering during the recording (unplugged).
  bool lost() const;

  // The oldest recorded buffer, copied into the copy buffer (valid until the next
  // Take), its place in the ring free again at once; empty when nothing is queued.
  // One taker at a time.
  std::span<const uint8_t> Take();
  // Drops everything recorded so far.
  void DiscardQueued();

 private:
  static void Deliver(void* self, const uint8_t* samples, size_t bytes);
  void Append(const uint8_t* samples, size_t bytes);

  platform::SoundInput& input_;
  mutable std::mutex mutex_;
  uint32_t intervalMs_ = 0;
  uint32_t bufferBytes_ = 0;
  uint32_t count_ = 0;
  std::vector<uint8_t> ring_;    // count_ buffers of bufferBytes_, one after the other
  std::vector<uint8_t> silent_;  // per buffer: stands for sound lost while the ring was full
  std::vector<uint8_t> copy_;
  uint32_t head_ = 0;            // oldest queued buffer
  uint32_t queued_ = 0;          // buffers filled and waiting
  uint32_t fill_ = 0;            // bytes in the buffer behind the queued ones
  uint64_t lostBytes_ = 0;       // recorded while the ring was full, not yet owed as silence
  bool running_ = false;
};

}  // namespace vizora

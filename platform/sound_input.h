#pragma once
// A recording device as the movie writer sees it: 8000 samples per second, 16-bit
// little-endian, one channel, handed over on the device's own thread as they come.
// The program records from the desktop's microphone (SoundRecorder); tests feed
// their own samples.

#include <cstddef>
#include <cstdint>

namespace vizora::platform {

// Receives recorded samples on the device's thread: any number of whole samples
// per call, in recording order, never two calls at once.
using SoundSink = void (*)(void* context, const uint8_t* samples, size_t bytes);

class SoundInput {
 public:
  static constexpr uint32_t kSamplesPerSecond = 8000;
  static constexpr uint32_t kBytesPerSample = 2;

  virtual ~SoundInput() = default;
  // Opens the device, paused, to deliver about `samplesPerDelivery` samples per call
  // of `sink`. False, with the cause printed, when there is no sound to record.
  virtual bool Open(uint32_t samplesPerDelivery, SoundSink sink, void* context) = 0;
  // Starts delivering; false, with the cause printed, when the device refuses.
  virtual bool Start() = 0;
  // Stops and closes the device; no call of the sink runs after it returns.
  virtual void Close() = 0;
  // True once an open device has stopped delivering by itself (unplugged, failed).
  virtual bool Lost() const = 0;
};

}  // namespace vizora::platform

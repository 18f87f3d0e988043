#pragma once
// The newest picture from the sender, shared by the network thread (which puts it
// there and streams it to the viewers) and the window (which shows it). Only the
// newest is kept: whoever falls behind skips to it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vizora::receiver {

struct StreamFrame {
  uint64_t sequence = 0;  // 1 for the first picture of the run, then counting up
  uint32_t frameTick = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> jpeg;
};

class FrameHub {
 public:
  // Numbers the frame and makes it the newest.
  std::shared_ptr<const StreamFrame> Publish(StreamFrame frame);
  std::shared_ptr<const StreamFrame> Newest() const;

  // Bytes received from senders, packet headers included, for the rate display.
  void CountReceived(uint64_t bytes) { bytesReceived_ += bytes; }
  uint64_t BytesReceived() const { return bytesReceived_.load(); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const StreamFrame> newest_;
  uint64_t sequence_ = 0;
  std::atomic<uint64_t> bytesReceived_{0};
};

}  // namespace vizora::receiver

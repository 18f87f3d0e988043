/*
 * Numbers and stores each picture under one lock, so sequence order is publishing order, and
 * readers share the immutable frame without copying it.
 */
#include "receiver/frame_hub.h"

namespace vizora::receiver {

std::shared_ptr<const StreamFrame> FrameHub::Publish(StreamFrame frame) {
  std::lock_guard lock(mutex_);
  frame.sequence = ++sequence_;
  newest_ = std::make_shared<const StreamFrame>(std::move(frame));
  return newest_;
}

std::shared_ptr<const StreamFrame> FrameHub::Newest() const {
  std::lock_guard lock(mutex_);
  return newest_;
}

}  // namespace vizora::receiver

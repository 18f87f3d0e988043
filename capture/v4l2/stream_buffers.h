#pragma once
// The camera's frame buffers, mapped into the module (memory-mapped streaming I/O):
// requested and mapped once per picture format, queued to the camera, dequeued with a
// frame, queued again after the frame was delivered.

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vizora::v4l2 {

class DeviceNode;

class StreamBuffers {
 public:
  StreamBuffers() = default;
  ~StreamBuffers() { Unmap(); }
  StreamBuffers(const StreamBuffers&) = delete;
  StreamBuffers& operator=(const StreamBuffers&) = delete;

  // Requests up to `count` buffers (at least two) and maps them. 0 or the errno.
  int Allocate(const DeviceNode& node, uint32_t count);
  // Unmaps the buffers and hands them back to the camera.
  void Release(const DeviceNode& node);
  // Unmaps the buffers of a camera that no longer answers.
  void Unmap();

  bool allocated() const { return !mappings_.empty(); }
  size_t count() const { return mappings_.size(); }
  uint8_t* data(uint32_t index) const { return static_cast<uint8_t*>(mappings_[index].address); }
  size_t length(uint32_t index) const { return mappings_[index].length; }

  int QueueAll(const DeviceNode& node) const;
  int Queue(const DeviceNode& node, uint32_t index) const;
  // A buffer with a frame: 0, EAGAIN when none is ready yet, or another errno.
  int Dequeue(const DeviceNode& node, v4l2_buffer& buffer) const;

 private:
  struct Mapping {
    void* address;
    size_t length;
  };
  std::vector<Mapping> mappings_;
};

}  // namespace vizora::v4l2

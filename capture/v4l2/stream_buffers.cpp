/*
 * Obtains memory-mapped capture buffers from the driver and keeps their addresses by driver index.
 * After Allocate, QueueAll hands every buffer to the camera; then Dequeue yields a filled one, and
 * Queue returns it by its index. Failures come back as errno values.
 */
#include "capture/v4l2/stream_buffers.h"

#include <sys/mman.h>

#include <cerrno>

#include "capture/v4l2/device_node.h"

namespace vizora::v4l2 {

namespace {

v4l2_buffer BufferAt(uint32_t index) {
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = index;
  return buffer;
}

}  // namespace

int StreamBuffers::Allocate(const DeviceNode& node, uint32_t count) {
  Unmap();
  v4l2_requestbuffers request{};
  request.count = count;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (const int error = node.Control(VIDIOC_REQBUFS, &request); error != 0) return error;
  // One buffer would leave the camera nothing to fill while the frame is delivered.
  if (request.count < 2) {
    Release(node);
    return ENOMEM;
  }
  // Mappings are added in the driver's index order, which is why data() and length() can index
  // mappings_ directly.
  for (uint32_t index = 0; index < request.count; ++index) {
    v4l2_buffer buffer = BufferAt(index);
    int error = node.Control(VIDIOC_QUERYBUF, &buffer);
    void* address = MAP_FAILED;
    if (error == 0) {
      address = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, node.fd(), buffer.m.offset);
      if (address == MAP_FAILED) error = errno;
    }
    if (error != 0) {
      // Undoes the mappings made so far, so a failed Allocate leaves none behind.
      Release(node);
      return error;
    }
    mappings_.push_back({address, buffer.length});
  }
  return 0;
}

void StreamBuffers::Unmap() {
  for (const Mapping& mapping : mappings_) ::munmap(mapping.address, mapping.length);
  mappings_.clear();
}

void StreamBuffers::Release(const DeviceNode& node) {
  // Mappings go first, since a driver may refuse to free buffers that are still mapped.
  Unmap();
  v4l2_requestbuffers request{};
  request.count = 0;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  node.Control(VIDIOC_REQBUFS, &request);  // a camera that cannot free them frees them at close
}

int StreamBuffers::QueueAll(const DeviceNode& node) const {
  for (uint32_t index = 0; index < mappings_.size(); ++index) {
    // Stops at the first error; buffers queued before it stay with the driver.
    if (const int error = Queue(node, index); error != 0) return error;
  }
  return 0;
}

int StreamBuffers::Queue(const DeviceNode& node, uint32_t index) const {
  v4l2_buffer buffer = BufferAt(index);
  return node.Control(VIDIOC_QBUF, &buffer);
}

int StreamBuffers::Dequeue(const DeviceNode& node, v4l2_buffer& buffer) const {
  // The ioctl needs type and memory filled in; the driver overwrites the index 0 with that of the
  // buffer it returns.
  buffer = BufferAt(0);
  if (const int error = node.Control(VIDIOC_DQBUF, &buffer); error != 0) return error;
  // A driver that names a buffer it never gave is broken; its frame is not read.
  return buffer.index < mappings_.size() ? 0 : EINVAL;
}

}  // namespace vizora::v4l2

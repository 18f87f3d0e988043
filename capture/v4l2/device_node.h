#pragma once
// One open V4L2 device node. The module reaches the device through libc's own open,
// ioctl, mmap and poll only (no helper library), so that a stand-in that replaces
// those calls sees everything the module does.

#include <linux/videodev2.h>

#include <string>

namespace vizora::v4l2 {

class DeviceNode {
 public:
  DeviceNode() = default;
  ~DeviceNode() { Close(); }
  DeviceNode(const DeviceNode&) = delete;
  DeviceNode& operator=(const DeviceNode&) = delete;

  // Opens `path` for non-blocking streaming and reads its capabilities. 0, or the errno
  // of the failed step (the node is then closed).
  int Open(const std::string& path);
  void Close();

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const v4l2_capability& capability() const { return capability_; }
  // The capabilities of this node (not of the whole device it belongs to).
  uint32_t nodeCapabilities() const;

  // An ioctl, repeated when a signal interrupts it: 0, or its errno.
  int Control(unsigned long request, void* argument) const;

 private:
  int fd_ = -1;
  std::string path_;
  v4l2_capability capability_{};
};

// A device error that means the camera has gone: unplugged, or its USB link dropped.
bool IsDeviceGone(int error);

}  // namespace vizora::v4l2

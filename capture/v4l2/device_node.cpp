/*
 * Wraps one file descriptor and turns libc's -1 and errno into plain return values. Open must
 * succeed before Control reaches a driver; without a descriptor Control answers EBADF.
 */
#include "capture/v4l2/device_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace vizora::v4l2 {

int DeviceNode::Open(const std::string& path) {
  // Reopening an object would otherwise leak its earlier descriptor.
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  capability_ = {};
  if (const int error = Control(VIDIOC_QUERYCAP, &capability_); error != 0) {
    Close();
    return error;
  }
  return 0;
}

void DeviceNode::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint32_t DeviceNode::nodeCapabilities() const {
  // The device_caps field is valid only when the driver sets this flag; otherwise the device-wide
  // bits are all there is.
  return (capability_.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability_.device_caps
                                                                : capability_.capabilities;
}

int DeviceNode::Control(unsigned long request, void* argument) const {
  if (fd_ < 0) return EBADF;
  int result;
  do {
    result = ::ioctl(fd_, request, argument);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

bool IsDeviceGone(int error) { return error == ENODEV || error == EIO || error == ENXIO; }

}  // namespace vizora::v4l2

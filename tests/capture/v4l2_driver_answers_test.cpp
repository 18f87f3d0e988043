// The camera module's reading of what a broken driver reports, without a device: a
// stand-in for ioctl answers the module's questions on an open /dev/null from the
// test's own table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <functional>
#include <vector>

#include "capture/v4l2/camera_controls.h"
#include "capture/v4l2/device_node.h"

namespace {

std::function<int(unsigned long, void*)> driverAnswer;

bool IsDevNull(int fd) {
  struct stat node{}, null{};
  return fstat(fd, &node) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(node.st_mode) &&
         node.st_rdev == null.st_rdev;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (!driverAnswer || !IsDevNull(fd)) return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
  if (const int error = driverAnswer(request, argument); error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

namespace vizora::v4l2 {
namespace {

class DriverAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driverAnswer = [this](unsigned long request, void* argument) { return Answer(request, argument); };
    ASSERT_EQ(node_.Open("/dev/null"), 0);
  }
  void TearDown() override { driverAnswer = nullptr; }

  int Answer(unsigned long request, void* argument) {
    switch (request) {
      case VIDIOC_QUERYCAP: return 0;
      case VIDIOC_QUERYCTRL: {
        auto* query = static_cast<v4l2_queryctrl*>(argument);
        if (nextControl_ >= controls_.size()) return EINVAL;
        *query = controls_[nextControl_++];
        return 0;
      }
      case VIDIOC_QUERYMENU: ++menuQuestions_; return 0;  // every item exists
      default: return EINVAL;
    }
  }

  static v4l2_queryctrl Control(uint32_t id, uint32_t type, int32_t minimum, int32_t maximum) {
    v4l2_queryctrl query{};
    query.id = id;
    query.type = type;
    query.minimum = minimum;
    query.maximum = maximum;
    query.step = 1;
    query.default_value = minimum;
    return query;
  }

  DeviceNode node_;
  std::vector<v4l2_queryctrl> controls_;
  size_t nextControl_ = 0;
  int menuQuestions_ = 0;
};

// A menu that ends at the largest index is read to its end and no further; a control
// whose limits leave no value is no control.
TEST_F(DriverAnswersTest, ControlsAtTheEdgesOfTheirLimits) {
  controls_ = {Control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, INT_MAX - 2, INT_MAX),
               Control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, 10, 5),
               Control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, INT_MIN, INT_MAX)};
  const ControlTable table = QueryControls(node_);
  const ControlInfo* menu = table.Find(V4L2_CID_POWER_LINE_FREQUENCY);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->menuItems, (std::vector<int32_t>{INT_MAX - 2, INT_MAX - 1, INT_MAX}));
  EXPECT_EQ(menuQuestions_, 3);
  EXPECT_FALSE(table.Has(V4L2_CID_BRIGHTNESS));
  EXPECT_TRUE(table.Has(V4L2_CID_CONTRAST));
}

}  // namespace
}  // namespace vizora::v4l2

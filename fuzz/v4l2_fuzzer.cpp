// What a camera driver answers, played by the input: the formats, sizes and frame
// intervals it lists, its controls with their ranges and menus, the row step it sets
// and the frames it fills, with buffer lengths and byte counts of its choosing. The
// module's choices from them must stay inside what the driver offered, and a frame
// is either refused or converted into a whole window.
//
// The stand-in answers the module's ioctl calls on one open /dev/null; no device is
// needed. The driver's answers are read from the end of the input (FuzzedDataProvider's
// numbers), the frame's bytes from its start.
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <vector>

#include "capture/v4l2/camera_controls.h"
#include "capture/v4l2/device_discovery.h"
#include "capture/v4l2/device_node.h"
#include "capture/v4l2/format_choice.h"
#include "capture/v4l2/frame_converter.h"
#include "capture/v4l2/property_mapping.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace vizora::v4l2;

FuzzedDataProvider* driver = nullptr;
dev_t cameraDevice = 0;  // /dev/null's: the node the module opens

// The module's limit on the sensor picture it is asked for.
constexpr uint32_t kLargestSensorSide = 16384;
// Frames converted per input stay small enough for many runs a second.
constexpr uint64_t kLargestConvertedPixels = 1 << 20;
constexpr uint32_t kLargestBuffer = 8 << 20;

constexpr uint32_t kFourccs[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG,
                                 V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_RGB24};
constexpr uint32_t kControls[] = {
    V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_SATURATION, V4L2_CID_HUE, V4L2_CID_GAMMA, V4L2_CID_SHARPNESS,
    V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CID_AUTO_N_PRESET_WHITE_BALANCE, V4L2_CID_AUTO_WHITE_BALANCE,
    V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_COLORFX, V4L2_CID_SCENE_MODE, V4L2_CID_EXPOSURE_AUTO,
    V4L2_CID_EXPOSURE_AUTO_PRIORITY, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_3A_LOCK, V4L2_CID_FLASH_LED_MODE};
constexpr uint32_t kControlTypes[] = {V4L2_CTRL_TYPE_INTEGER, V4L2_CTRL_TYPE_BOOLEAN, V4L2_CTRL_TYPE_MENU,
                                      V4L2_CTRL_TYPE_INTEGER_MENU, V4L2_CTRL_TYPE_CTRL_CLASS,
                                      V4L2_CTRL_TYPE_BUTTON};

template <typename T, size_t N>
T Pick(const T (&table)[N]) {
  // Mostly a value the module knows, sometimes any value at all.
  const size_t at = driver->ConsumeIntegralInRange<size_t>(0, N);
  return at < N ? table[at] : driver->ConsumeIntegral<T>();
}

// A driver's sizes: mostly a camera's, sometimes any number.
uint32_t Side() {
  return driver->ConsumeBool() ? driver->ConsumeIntegral<uint32_t>() : driver->ConsumeIntegralInRange<uint32_t>(0, 2000);
}

int32_t Limit() {
  return driver->ConsumeBool() ? driver->ConsumeIntegral<int32_t>() : driver->ConsumeIntegralInRange<int32_t>(-300, 300);
}

v4l2_fract Fraction() {
  return {driver->ConsumeIntegralInRange<uint32_t>(0, 1001), driver->ConsumeIntegralInRange<uint32_t>(0, 61)};
}

// One driver answer. 0 when the driver fills the record, else its errno; at the end
// of the input every list ends.
int Answer(unsigned long request, void* argument) {
  if (!driver->ConsumeBool()) return EINVAL;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* capability = static_cast<v4l2_capability*>(argument);
      capability->capabilities = capability->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      return 0;
    }
    case VIDIOC_ENUM_FMT: static_cast<v4l2_fmtdesc*>(argument)->pixelformat = Pick(kFourccs); return 0;
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(argument);
      if (driver->ConsumeBool()) {
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete = {Side(), Side()};
      } else {
        size->type = driver->ConsumeBool() ? V4L2_FRMSIZE_TYPE_STEPWISE : V4L2_FRMSIZE_TYPE_CONTINUOUS;
        size->stepwise = {Side(), Side(), Side(), Side(), Side(), Side()};
      }
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* interval = static_cast<v4l2_frmivalenum*>(argument);
      if (driver->ConsumeBool()) {
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval->discrete = Fraction();
      } else {
        interval->type = V4L2_FRMIVAL_TYPE_STEPWISE;
        interval->stepwise = {Fraction(), Fraction(), Fraction()};
      }
      return 0;
    }
    case VIDIOC_QUERYCTRL: {
      auto* query = static_cast<v4l2_queryctrl*>(argument);
      query->id = Pick(kControls);
      query->type = Pick(kControlTypes);
      query->flags = driver->ConsumeBool() ? 0 : driver->ConsumeIntegral<uint32_t>();
      query->minimum = Limit();
      query->maximum = Limit();
      query->step = Limit();
      query->default_value = Limit();
      const std::vector<char> name = driver->ConsumeBytes<char>(driver->ConsumeIntegralInRange<size_t>(0, sizeof query->name));
      std::copy(name.begin(), name.end(), query->name);  // a driver need not end it with a zero
      return 0;
    }
    case VIDIOC_QUERYMENU: return 0;
    case VIDIOC_G_CTRL: static_cast<v4l2_control*>(argument)->value = Limit(); return 0;
    default: return EINVAL;
  }
}

bool Inside(const PixelRect& rect, uint32_t width, uint32_t height) {
  return rect.x >= 0 && rect.y >= 0 && rect.width >= 1 && rect.height >= 1 &&
         int64_t{rect.x} + rect.width <= width && int64_t{rect.y} + rect.height <= height;
}

// A size of a range: its largest, or a step up from its smallest.
bool OnStep(uint32_t size, uint32_t minimum, uint32_t maximum, uint32_t step) {
  return size == maximum || (size >= minimum && size <= maximum && (size - minimum) % step == 0);
}

bool Offered(const FormatChoice& choice, const std::vector<FormatOffer>& offers) {
  return std::any_of(offers.begin(), offers.end(), [&](const FormatOffer& offer) {
    if (offer.fourcc != choice.fourcc) return false;
    if (offer.width == choice.width && offer.height == choice.height) return true;
    return offer.range && OnStep(choice.width, offer.range->minimumWidth, offer.width, offer.range->stepWidth) &&
           OnStep(choice.height, offer.range->minimumHeight, offer.height, offer.range->stepHeight);
  });
}

// The controls whose values the module works out from the range the camera reports.
bool Scaled(uint32_t id) {
  return id == V4L2_CID_BRIGHTNESS || id == V4L2_CID_CONTRAST || id == V4L2_CID_SATURATION || id == V4L2_CID_HUE ||
         id == V4L2_CID_GAMMA || id == V4L2_CID_SHARPNESS || id == V4L2_CID_WHITE_BALANCE_TEMPERATURE;
}

void CheckWrites(const std::vector<ControlWrite>& writes, const ControlTable& controls) {
  for (const ControlWrite& write : writes) {
    const ControlInfo* control = controls.Find(write.id);
    FUZZ_CHECK(control != nullptr);  // nothing is written to a control the camera lacks
    if (Scaled(write.id)) FUZZ_CHECK(write.value >= control->minimum && write.value <= control->maximum);
  }
}

void CheckControls(FuzzedDataProvider& program, const ControlTable& controls) {
  PictureState state;
  std::vector<ControlWrite> writes;
  for (int i = program.ConsumeIntegralInRange(0, 6); i > 0; --i) {
    const int32_t id = program.ConsumeIntegralInRange(0, 11);
    const int32_t value = program.ConsumeBool() ? program.ConsumeIntegral<int32_t>() : program.ConsumeIntegralInRange(0, 130);
    if (PropertyWrites(id, value, controls, state, writes)) {
      FUZZ_CHECK(!writes.empty());
      CheckWrites(writes, controls);
    } else {
      FUZZ_CHECK(writes.empty());
    }
    if (const std::optional<PropertyRange> range = NumericPropertyRange(id); range && !writes.empty()) {
      // What is read back from the control is a value of the program's range.
      const int32_t back = FromControlValue(program.ConsumeIntegral<int32_t>(), *range, *controls.Find(writes.front().id));
      FUZZ_CHECK(back >= range->low && back <= range->high);
    }
  }
  const int32_t exposure = program.ConsumeIntegralInRange(0, 7);
  std::optional<int32_t> current;
  if (program.ConsumeBool()) current = program.ConsumeIntegral<int32_t>();
  CheckWrites(ExposureWrites(exposure, state, controls, current), controls);
  if (const std::optional<ControlWrite> torch = TorchWrite(program.ConsumeBool(), controls)) CheckWrites({*torch}, controls);
}

void CheckFrames(FuzzedDataProvider& program, const std::vector<FormatOffer>& offers) {
  const uint32_t sensorWidth = program.ConsumeIntegralInRange<uint32_t>(2, kLargestSensorSide) & ~1u;
  const uint32_t sensorHeight = program.ConsumeIntegralInRange<uint32_t>(1, kLargestSensorSide);
  const uint32_t intervalMs = program.ConsumeIntegralInRange<uint32_t>(0, 1000);
  const std::optional<FormatChoice> choice = ChooseFormat(offers, sensorWidth, sensorHeight, intervalMs);
  if (!choice) return;
  FUZZ_CHECK(IsUsableFormat(choice->fourcc) && Offered(*choice, offers));
  FUZZ_CHECK(Inside(choice->picture, choice->width, choice->height) && choice->picture.width >= 2);

  // A window of the sensor picture, as the program asks for it.
  PixelRect window;
  window.x = program.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(sensorWidth) - 2) & ~1;
  window.width = program.ConsumeIntegralInRange<int32_t>(1, (static_cast<int32_t>(sensorWidth) - window.x) / 2) * 2;
  window.y = program.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(sensorHeight) - 1);
  window.height = program.ConsumeIntegralInRange<int32_t>(1, static_cast<int32_t>(sensorHeight) - window.y);
  const PixelRect source = WindowInCameraFrame(*choice, sensorWidth, sensorHeight, window);
  FUZZ_CHECK(Inside(source, choice->width, choice->height));
  FUZZ_CHECK(source.x % 2 == 0 && source.width % 2 == 0 && source.width >= 2);

  if (uint64_t{choice->width} * choice->height > kLargestConvertedPixels ||
      uint64_t(window.width) * window.height > kLargestConvertedPixels) {
    return;
  }
  FrameLayout layout;
  layout.fourcc = choice->fourcc;
  layout.width = choice->width;
  layout.height = choice->height;
  layout.bytesPerLine = program.ConsumeBool() ? 0 : program.ConsumeIntegralInRange<uint32_t>(0, choice->width * 2 + 64);
  layout.source = source;
  layout.windowWidth = static_cast<uint32_t>(window.width);
  layout.windowHeight = static_cast<uint32_t>(window.height);
  layout.reversedOrder = program.ConsumeBool();
  FrameConverter converter;
  const bool packed = IsPackedFormat(layout.fourcc);
  const bool rowsFit = !packed || layout.bytesPerLine == 0 || layout.bytesPerLine >= layout.width * 2;
  FUZZ_CHECK(converter.Configure(layout) == rowsFit);
  if (!rowsFit) return;

  // The buffer the driver maps, and how much of it it says it filled.
  const uint32_t length = program.ConsumeIntegralInRange<uint32_t>(0, kLargestBuffer);
  const uint32_t bytesUsed = program.ConsumeIntegral<uint32_t>();
  std::vector<uint8_t> frame = program.ConsumeRemainingBytes<uint8_t>();
  if (packed) frame.resize(length);  // the rest of a packed frame as the driver left it: zeros
  uint8_t* window422 = converter.Convert(frame.data(), std::min<size_t>(bytesUsed, frame.size()));
  if (window422 == nullptr) {
    FUZZ_CHECK(converter.problem()[0] != '\0');
    return;
  }
  // Every byte of the window is there to read.
  unsigned sum = 0;
  for (size_t i = 0; i < converter.windowBytes(); ++i) sum += window422[i];
  (void)sum;
  if (window422 >= frame.data() && window422 < frame.data() + frame.size()) {
    FUZZ_CHECK(window422 + converter.windowBytes() <= frame.data() + frame.size());
  }
}

}  // namespace

// The stand-in for the driver: the camera node answers from the input while an input
// runs; everything else goes to the kernel.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  struct stat node{};
  if (driver == nullptr || fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode) || node.st_rdev != cameraDevice) {
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
  }
  const int error = Answer(request, argument);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  struct stat null{};
  FUZZ_CHECK(stat("/dev/null", &null) == 0);
  cameraDevice = null.st_rdev;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  driver = &input;
  DeviceNode node;
  node.Open("/dev/null");  // asks for the capabilities: a driver that does not answer is no camera
  std::vector<FormatOffer> offers;
  ControlTable controls;
  if (node.open()) {
    offers = ListFormatOffers(node);
    controls = QueryControls(node);
  }
  driver = nullptr;
  if (!node.open()) return 0;
  CheckControls(input, controls);
  CheckFrames(input, offers);
  return 0;
}

/*
 * Answers V4L2 ioctls, polls and mmaps in user space as a capture driver would, with pictures from
 * a PictureSource in place of a sensor. Ioctl dispatches each request to a method that returns 0
 * or a positive errno. A client sets a format, asks for buffers, maps and queues them, then starts
 * the stream; Advance moves them by index from queued_ to done_ as frames fall due, and
 * DequeueBuffer hands them back. Frames are made only when Advance runs, not by a thread. The open
 * handles share the format, controls and buffers, with priorities and a single buffer owner
 * deciding who may change them. Nothing here takes a lock, so calls must not overlap.
 */
#include "emulated_camera.h"

#include <linux/version.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "libc.h"

namespace v4l2emu {

namespace {

// Also keeps the mmap offsets within 32 bits: the last index, 31, shifted by kOffsetShift gives
// 520093696.
constexpr uint32_t kMostBuffers = 32;
// With a single buffer the queue would be empty whenever the program holds a frame, and the frames
// due meanwhile would be dropped.
constexpr uint32_t kFewestBuffers = 2;
// Buffer offsets for mmap: one 16 MiB slot per buffer, as drivers hand out cookies.
constexpr int kOffsetShift = 24;
// Frames are not made in a burst after a long pause (a debugger, a slow machine).
constexpr int kMostLateFrames = 2;

// Sizes go from small to large; TryFormat depends on that order when two are equally near, since
// the earlier one wins.
struct OfferedSize {
  uint32_t width;
  uint32_t height;
};
constexpr OfferedSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

// T must be a char-sized array, not a pointer, because sizeof gives the room. Clearing first and
// copying at most size - 1 bytes keeps the text NUL-terminated: a 32-byte field takes 31
// characters and the rest is cut.
template <typename T>
void CopyName(T& field, const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// Packed 4:2:2 has a fixed two bytes per pixel and so a line length; whatever is not packed is
// treated as compressed throughout.
bool IsPacked(uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_UYVY; }

// Returns the denominator, widened to 64 bits: 30 for the interval 1/30.
int64_t Seconds(v4l2_fract fraction) { return fraction.denominator; }

// Worked out in whole nanoseconds: 1/30 gives 1'000'000'000 / 30 = 33'333'333 ns. The
// multiplication is done in 64 bits since 32 would overflow from a numerator of 5 on, and a zero
// denominator counts as 1 to avoid dividing by zero.
Clock::duration IntervalDuration(v4l2_fract interval) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
      int64_t{interval.numerator} * 1'000'000'000 / std::max<int64_t>(Seconds(interval), 1)));
}

// Monotonic time, to agree with the V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC flag that DescribeBuffer
// sets; wall-clock time would make that flag untrue.
timeval Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return timeval{now.tv_sec, now.tv_nsec / 1000};
}

// Rounds up to whole pages, the unit mmap works in. With 4096-byte pages a 1920x1080 frame of
// 4147200 bytes becomes 1013 pages, 4149248 bytes; an exact multiple stays as it is.
uint32_t PageRounded(uint32_t bytes) {
  const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// Must list the same requests as the switch in Ioctl: one that is missing here would answer a null
// argument with ENOTTY instead of EFAULT. VIDIOC_QUERYCAP is left out because Ioctl handles it,
// null argument included, before this table is consulted.
constexpr unsigned long kKnownRequests[] = {
    VIDIOC_ENUM_FMT,     VIDIOC_G_FMT,         VIDIOC_TRY_FMT,       VIDIOC_S_FMT,
    VIDIOC_ENUM_FRAMESIZES, VIDIOC_ENUM_FRAMEINTERVALS, VIDIOC_G_PARM, VIDIOC_S_PARM,
    VIDIOC_ENUMINPUT,    VIDIOC_G_INPUT,       VIDIOC_S_INPUT,       VIDIOC_G_PRIORITY,
    VIDIOC_S_PRIORITY,   VIDIOC_REQBUFS,       VIDIOC_CREATE_BUFS,   VIDIOC_QUERYBUF,
    VIDIOC_QBUF,         VIDIOC_DQBUF,         VIDIOC_STREAMON,      VIDIOC_STREAMOFF,
    VIDIOC_QUERYCTRL,    VIDIOC_QUERY_EXT_CTRL, VIDIOC_QUERYMENU,    VIDIOC_G_CTRL,
    VIDIOC_S_CTRL,       VIDIOC_G_EXT_CTRLS,   VIDIOC_S_EXT_CTRLS,   VIDIOC_TRY_EXT_CTRLS,
    VIDIOC_SUBSCRIBE_EVENT, VIDIOC_UNSUBSCRIBE_EVENT, VIDIOC_DQEVENT};

// Decides only which error a null argument gets; the switch in Ioctl does the real dispatch.
bool IsKnownRequest(unsigned long request) {
  return std::find(std::begin(kKnownRequests), std::end(kKnownRequests), request) != std::end(kKnownRequests);
}

}  // namespace

// Takes "name" or "name=count" and adds that fault to those already set, so several calls combine;
// "none" clears them again. An unknown name returns false and leaves faults as they were.
bool ApplyFault(const std::string& fault, Faults& faults) {
  const size_t equals = fault.find('=');
  const std::string name = fault.substr(0, equals);
  // No "=" gives -1, which the branches below read as "use the default". Text that is not a number
  // gives 0 from atoi.
  const int count = equals == std::string::npos ? -1 : std::atoi(fault.c_str() + equals + 1);
  // A period must be at least 1, since FillBuffer takes the frame number modulo it and reads 0 as
  // off. So "short-buffer", "short-buffer=0" and "short-buffer=-4" all mean every second frame.
  if (name == "short-buffer") {
    faults.shortBufferEvery = count > 0 ? count : 2;
  } else if (name == "corrupt-mjpeg") {
    faults.corruptJpegEvery = count > 0 ? count : 2;
  } else if (name == "error-flag") {
    faults.errorFlagEvery = count > 0 ? count : 2;
  } else if (name == "refuse-format") {
    faults.refuseFormat = true;
  } else if (name == "busy") {
    faults.busy = true;
  } else if (name == "vanish") {
    // Zero is a real value here, unlike for the periods above: "vanish=0" loses the camera at the
    // first frame, "vanish" alone after three.
    faults.vanishAfter = count >= 0 ? count : 3;
  } else if (name == "none") {
    faults = Faults{};
  } else {
    return false;
  }
  return true;
}

// The options are moved, so later initialisers read options_ and not the parameter; options_
// therefore has to be declared before controls_ in the class.
EmulatedCamera::EmulatedCamera(CameraOptions options, Faults faults, PictureSource& pictures)
    : options_(std::move(options)), faults_(faults), pictures_(pictures), controls_(options_.phone) {
  fourcc_ = options_.formats.empty() ? V4L2_PIX_FMT_YUYV : options_.formats.front();
  // The first interval of a list is the fastest and serves as the default. It depends on the
  // format and size, so it can be chosen only once fourcc_ is set.
  interval_ = Intervals(fourcc_, width_, height_).front();
}

EmulatedCamera::~EmulatedCamera() { FreeBuffers(); }

// Keeps a bare pointer: the Handle must stay at its address until Detach, because priorities and
// control events are worked out by walking handles_.
void EmulatedCamera::Attach(Handle& handle) { handles_.push_back(&handle); }

// Closing the owner's handle ends the stream and releases the buffers, so another handle can then
// take them. Closing any other handle leaves a running stream alone.
void EmulatedCamera::Detach(Handle& handle) {
  if (owner_ == &handle) {
    // Cleared before the buffers go, so that streaming_ is not left set with no buffers behind it.
    streaming_ = false;
    FreeBuffers();
    owner_ = nullptr;
  }
  handles_.erase(std::remove(handles_.begin(), handles_.end(), &handle), handles_.end());
}

// ---- Formats -------------------------------------------------------------------

bool EmulatedCamera::FormatOffered(uint32_t fourcc) const {
  return std::find(options_.formats.begin(), options_.formats.end(), fourcc) != options_.formats.end();
}

// Every format offers the same sizes; only the intervals differ between formats.
std::vector<std::pair<uint32_t, uint32_t>> EmulatedCamera::Sizes() const {
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const OfferedSize& size : kSizes) sizes.emplace_back(size.width, size.height);
  return sizes;
}

// Uncompressed frames fill a USB link quickly: large sizes come slowly.
std::vector<v4l2_fract> EmulatedCamera::Intervals(uint32_t fourcc, uint32_t width, uint32_t) const {
  // The wider limit is tested first, as 1920 would pass the 1280 test too. At 1920x1080 a packed
  // frame is about 4.1 MB, so even 5 frames a second come to some 20 MB/s.
  if (IsPacked(fourcc) && width >= 1920) return {{1, 5}};
  if (IsPacked(fourcc) && width >= 1280) return {{1, 10}, {1, 5}};
  return {{1, 30}, {1, 15}, {1, 10}, {1, 5}};
}

// Exact for packed formats, two bytes per pixel: 640x480 gives 614400. For compressed ones it is
// the room set aside, and a frame's real size is reported in bytesused.
uint32_t EmulatedCamera::FrameBytes(uint32_t, uint32_t width, uint32_t height) const { return width * height * 2; }

// Reports the current format in the same shape as TryFormat fills in for a proposed one; a change
// to the fields of one belongs in the other. A compressed picture has no fixed line length, hence
// 0 bytes per line.
void EmulatedCamera::Describe(v4l2_pix_format& pix) const {
  pix = {};
  pix.width = width_;
  pix.height = height_;
  pix.pixelformat = fourcc_;
  pix.field = V4L2_FIELD_NONE;
  pix.bytesperline = IsPacked(fourcc_) ? width_ * 2 : 0;
  pix.sizeimage = FrameBytes(fourcc_, width_, height_);
  pix.colorspace = V4L2_COLORSPACE_SRGB;
  pix.priv = V4L2_PIX_FMT_PRIV_MAGIC;
}

// Answered for metadata nodes too, and it is the only request they answer. The card name and
// bus_info carry the camera's number so that a program can tell several cameras apart.
int EmulatedCamera::QueryCapability(v4l2_capability& capability) const {
  capability = {};
  CopyName(capability.driver, std::string("v4l2emu"));
  CopyName(capability.card, std::string(options_.metadata ? "Emulated Camera Metadata " : "Emulated Camera ") +
                                std::to_string(options_.number));
  CopyName(capability.bus_info, "platform:v4l2emu-" + std::to_string(options_.number));
  capability.version = LINUX_VERSION_CODE;
  // device_caps describes this node alone. V4L2_CAP_DEVICE_CAPS in capabilities below tells the
  // program that the device_caps field is filled in.
  capability.device_caps = options_.metadata
                               ? V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                               : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
  capability.capabilities = capability.device_caps | V4L2_CAP_DEVICE_CAPS;
  return 0;
}

// A program counts index up from 0 until it meets EINVAL, so the end of the list has to be an
// error and not an empty entry.
int EmulatedCamera::EnumerateFormat(v4l2_fmtdesc& description) const {
  if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description.index >= options_.formats.size()) return EINVAL;
  // Kept aside because the record is cleared before it is filled, which also wipes its reserved
  // fields.
  const uint32_t index = description.index;
  const uint32_t fourcc = options_.formats[index];
  description = {};
  description.index = index;
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  description.pixelformat = fourcc;
  description.flags = IsPacked(fourcc) ? 0 : V4L2_FMT_FLAG_COMPRESSED;
  CopyName(description.description, std::string(fourcc == V4L2_PIX_FMT_YUYV   ? "YUYV 4:2:2"
                                                : fourcc == V4L2_PIX_FMT_UYVY ? "UYVY 4:2:2"
                                                                              : "Motion-JPEG"));
  return 0;
}

// Changes the request to something the camera can do instead of refusing it: an unoffered pixel
// format becomes the first one offered, and the size becomes the nearest in the list. The camera's
// own state is untouched, so SetFormat can use it as its first step.
int EmulatedCamera::TryFormat(v4l2_format& format) const {
  if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  // SetFormat comes through here as well, so this fault refuses both VIDIOC_TRY_FMT and
  // VIDIOC_S_FMT.
  if (faults_.refuseFormat) return EINVAL;
  v4l2_pix_format& pix = format.fmt.pix;
  const uint32_t fourcc = FormatOffered(pix.pixelformat) ? pix.pixelformat : options_.formats.front();
  // The nearest size, as UVC picks it.
  std::pair<uint32_t, uint32_t> best = Sizes().front();
  int64_t bestDistance = INT64_MAX;
  for (const auto& [width, height] : Sizes()) {
    // Adds the differences in width and height, in signed 64 bits because 640 - 1280 would wrap in
    // unsigned arithmetic. Asked for 1000x700, 640x480 is 360 + 220 = 580 away and 1280x720 is 280
    // + 20 = 300, so 1280x720 is taken.
    const int64_t distance = std::abs(int64_t{width} - pix.width) + std::abs(int64_t{height} - pix.height);
    // Strictly less, so a tie keeps the earlier, smaller size: 960x600 is 440 from both 640x480
    // and 1280x720 and becomes 640x480.
    if (distance < bestDistance) {
      best = {width, height};
      bestDistance = distance;
    }
  }
  // Cleared only now that the wanted size and format have been read from it.
  pix = {};
  pix.width = best.first;
  pix.height = best.second;
  pix.pixelformat = fourcc;
  pix.field = V4L2_FIELD_NONE;
  pix.bytesperline = IsPacked(fourcc) ? best.first * 2 : 0;
  pix.sizeimage = FrameBytes(fourcc, best.first, best.second);
  pix.colorspace = V4L2_COLORSPACE_SRGB;
  pix.priv = V4L2_PIX_FMT_PRIV_MAGIC;
  return 0;
}

// The adjusted format is written to the caller's record before the buffer check, so a call that
// ends in EBUSY there still shows what would have been set.
int EmulatedCamera::SetFormat(Handle& handle, v4l2_format& format) {
  if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  if (Outranked(handle)) return EBUSY;
  if (faults_.busy) return EBUSY;
  if (const int error = TryFormat(format); error != 0) return error;
  // A format cannot change under allocated buffers, whoever holds them.
  if (!buffers_.empty() || streaming_) return EBUSY;
  const v4l2_pix_format& pix = format.fmt.pix;
  const bool changed = pix.pixelformat != fourcc_ || pix.width != width_ || pix.height != height_;
  fourcc_ = pix.pixelformat;
  width_ = pix.width;
  height_ = pix.height;
  // The old interval may not exist at the new size: going from YUYV 640x480 at 1/30 to 1920x1080
  // leaves only 1/5. Setting the same format again keeps an interval chosen with VIDIOC_S_PARM.
  if (changed) interval_ = Intervals(fourcc_, width_, height_).front();
  return 0;
}

// The same walk as for formats: index rises until EINVAL. A pixel format that is not offered fails
// here, whereas TryFormat replaces it.
int EmulatedCamera::EnumerateSizes(v4l2_frmsizeenum& size) const {
  if (!FormatOffered(size.pixel_format)) return EINVAL;
  const auto sizes = Sizes();
  if (size.index >= sizes.size()) return EINVAL;
  const uint32_t index = size.index;
  const uint32_t fourcc = size.pixel_format;
  size = {};
  size.index = index;
  size.pixel_format = fourcc;
  size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  size.discrete = {sizes[index].first, sizes[index].second};
  return 0;
}

int EmulatedCamera::EnumerateIntervals(v4l2_frmivalenum& interval) const {
  if (!FormatOffered(interval.pixel_format)) return EINVAL;
  const auto sizes = Sizes();
  // The size must match a listed one exactly; unlike TryFormat, nothing is rounded to the nearest.
  if (std::find(sizes.begin(), sizes.end(), std::make_pair(interval.width, interval.height)) == sizes.end()) {
    return EINVAL;
  }
  const auto intervals = Intervals(interval.pixel_format, interval.width, interval.height);
  if (interval.index >= intervals.size()) return EINVAL;
  // A whole copy, since the four input fields have to survive the clearing of the record and are
  // handed back with the answer.
  const v4l2_frmivalenum asked = interval;
  interval = {};
  interval.index = asked.index;
  interval.pixel_format = asked.pixel_format;
  interval.width = asked.width;
  interval.height = asked.height;
  interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
  interval.discrete = intervals[asked.index];
  return 0;
}

int EmulatedCamera::GetParameters(v4l2_streamparm& parameters) const {
  if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  // Clears the whole union, so whatever the caller left there does not come back as if the camera
  // had said it.
  std::memset(&parameters.parm, 0, sizeof parameters.parm);
  parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
  parameters.parm.capture.timeperframe = interval_;
  return 0;
}

// Picks the nearest interval offered for the current format and size, then returns it through
// GetParameters so the caller sees what it got. Refused while streaming, as Advance reads
// interval_ for each step.
int EmulatedCamera::SetParameters(Handle& handle, v4l2_streamparm& parameters) {
  if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  if (Outranked(handle)) return EBUSY;
  if (streaming_) return EBUSY;
  // Copied out because GetParameters clears these fields at the end.
  const v4l2_fract wanted = parameters.parm.capture.timeperframe;
  const auto intervals = Intervals(fourcc_, width_, height_);
  v4l2_fract chosen = intervals.front();
  // A zero in either part asks for the default, the fastest interval; the test also keeps the
  // division below from a zero denominator.
  if (wanted.numerator != 0 && wanted.denominator != 0) {
    // The nearest interval offered.
    const double seconds = static_cast<double>(wanted.numerator) / wanted.denominator;
    double best = -1;
    for (const v4l2_fract& offered : intervals) {
      // Compared as lengths of time, not as rates. For 1/7 s (0.143), 1/10 is 0.043 away and 1/5
      // is 0.057, so 1/10 is chosen.
      const double distance = std::abs(static_cast<double>(offered.numerator) / offered.denominator - seconds);
      if (best < 0 || distance < best) {
        best = distance;
        chosen = offered;
      }
    }
  }
  interval_ = chosen;
  return GetParameters(parameters);
}

// ---- Priorities ----------------------------------------------------------------

int EmulatedCamera::HighestPriority() const {
  int highest = V4L2_PRIORITY_UNSET;
  for (const Handle* handle : handles_) highest = std::max(highest, handle->priority);
  return highest;
}

// Strictly lower, so handles of equal priority do not block each other. A handle at interactive is
// refused with EBUSY while another is at record.
bool EmulatedCamera::Outranked(const Handle& handle) const { return handle.priority < HighestPriority(); }

// False as long as nobody owns the buffers, so any handle may be the first to ask for them.
bool EmulatedCamera::OwnedByOther(const Handle& handle) const { return owner_ != nullptr && owner_ != &handle; }

// ---- Buffers -------------------------------------------------------------------

void EmulatedCamera::FreeBuffers() {
  // Mappings the program still holds stay valid: they map the memory, not the queue.
  for (Buffer& buffer : buffers_) {
    // Drops only this class's own mapping, with the same rounded length that AddBuffers mapped.
    if (buffer.data != nullptr) libc::munmap(buffer.data, PageRounded(buffer.length));
    if (buffer.memory >= 0) libc::close(buffer.memory);
  }
  // The three go together: queued_ and done_ hold indexes into buffers_ and would point past its
  // end otherwise.
  buffers_.clear();
  queued_.clear();
  done_.clear();
}

// Each buffer is a memory file mapped shared, so that Map can give the program a second view of
// the same bytes FillBuffer writes. On failure the half-made buffer is cleaned up here, but those
// added before it stay in buffers_ for FreeBuffers to release.
int EmulatedCamera::AddBuffers(uint32_t count, uint32_t length) {
  for (uint32_t i = 0; i < count; ++i) {
    Buffer buffer;
    buffer.length = length;
    buffer.memory = memfd_create("v4l2emu-buffer", MFD_CLOEXEC);
    if (buffer.memory < 0) return ENOMEM;
    // A new memory file is empty, and touching a mapping beyond its end raises SIGBUS, so it is
    // sized to the full length that will be mapped.
    if (ftruncate(buffer.memory, PageRounded(length)) != 0) {
      libc::close(buffer.memory);
      return ENOMEM;
    }
    void* data = libc::mmap(nullptr, PageRounded(length), PROT_READ | PROT_WRITE, MAP_SHARED, buffer.memory, 0);
    if (data == MAP_FAILED) {
      libc::close(buffer.memory);
      return ENOMEM;
    }
    buffer.data = static_cast<uint8_t*>(data);
    // Copies the descriptor and pointer as plain values; FreeBuffers is what releases them. The
    // vector may move its elements here, one reason why the queues keep indexes and not pointers.
    buffers_.push_back(buffer);
  }
  return 0;
}

// Replaces the whole set of buffers and makes the caller their owner; a count of 0 gives them up.
// The size comes from the current format, which SetFormat then refuses to change until the buffers
// are gone.
int EmulatedCamera::RequestBuffers(Handle& handle, v4l2_requestbuffers& request) {
  if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  if (request.memory != V4L2_MEMORY_MMAP) return EINVAL;
  std::memset(request.reserved, 0, sizeof request.reserved);
  request.flags = 0;  // no cache hints
  // Filled in before the checks that can refuse, so a program learns the capabilities even from an
  // EBUSY answer. Orphaned buffers are supported because a mapping keeps its memory file alive
  // after FreeBuffers.
  request.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
  if (Outranked(handle) || OwnedByOther(handle) || faults_.busy) return EBUSY;
  if (streaming_) return EBUSY;
  FreeBuffers();
  if (request.count == 0) {
    owner_ = nullptr;
    return 0;
  }
  // Asking for 1 gives 2 and asking for 100 gives 32; the number really made goes back in
  // request.count.
  const uint32_t count = std::clamp(request.count, kFewestBuffers, kMostBuffers);
  if (const int error = AddBuffers(count, FrameBytes(fourcc_, width_, height_)); error != 0) {
    FreeBuffers();
    return error;
  }
  request.count = count;
  owner_ = &handle;
  // Until a buffer is queued, Readiness answers a poll for frames with POLLERR.
  waitingForBuffers_ = true;
  return 0;
}

// Adds buffers to those that exist instead of replacing them, and has no streaming check, so it
// also works during a stream. create.index tells the caller where the new ones start.
int EmulatedCamera::CreateBuffers(Handle& handle, v4l2_create_buffers& create) {
  if (create.format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  if (create.memory != V4L2_MEMORY_MMAP) return EINVAL;
  std::memset(create.reserved, 0, sizeof create.reserved);
  create.flags = 0;
  create.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
  create.index = static_cast<uint32_t>(buffers_.size());
  if (Outranked(handle) || OwnedByOther(handle) || faults_.busy) return EBUSY;
  // A count of 0 only asks: index and capabilities are already filled in, and neither buffers nor
  // owner change.
  if (create.count == 0) return 0;
  const uint32_t needed = FrameBytes(fourcc_, width_, height_);
  // Larger buffers than the format needs are accepted, smaller ones are not, since a frame would
  // be cut to fit.
  if (create.format.fmt.pix.sizeimage < needed) return EINVAL;
  // With 30 buffers present, a request for 4 gets 2; with 32 there is no room and the answer is
  // ENOBUFS.
  const uint32_t count = std::min<uint32_t>(create.count, kMostBuffers - static_cast<uint32_t>(buffers_.size()));
  if (count == 0) return ENOBUFS;
  if (const int error = AddBuffers(count, create.format.fmt.pix.sizeimage); error != 0) return error;
  create.count = count;
  owner_ = &handle;
  // Only for the first buffers: adding to an existing set must not make a poll fail for a program
  // that has already queued some.
  if (create.index == 0) waitingForBuffers_ = true;
  return 0;
}

// Fills the whole record from the buffer's state for QUERYBUF, QBUF and DQBUF alike. The index is
// not checked here and must be valid; it is passed by value, so it survives the clearing even when
// it came from the same record.
void EmulatedCamera::DescribeBuffer(uint32_t index, v4l2_buffer& out) const {
  const Buffer& buffer = buffers_[index];
  out = {};
  out.index = index;
  out.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  out.memory = V4L2_MEMORY_MMAP;
  // The cookie the program passes to mmap, turned back into an index by Map: buffer 3 gets 3 << 24
  // = 50331648.
  out.m.offset = index << kOffsetShift;
  out.length = buffer.length;
  out.field = V4L2_FIELD_NONE;
  // A queued buffer still holds the size and error flag of its last frame, so neither is shown
  // until it has been filled again.
  out.bytesused = buffer.state == Buffer::State::kQueued ? 0 : buffer.bytesUsed;
  out.timestamp = buffer.timestamp;
  out.sequence = buffer.sequence;
  out.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
  if (buffer.state == Buffer::State::kQueued) out.flags |= V4L2_BUF_FLAG_QUEUED;
  if (buffer.state == Buffer::State::kDone) out.flags |= V4L2_BUF_FLAG_DONE;
  if (buffer.state != Buffer::State::kQueued) out.flags |= buffer.flags & V4L2_BUF_FLAG_ERROR;
  if (buffer.mappings > 0) out.flags |= V4L2_BUF_FLAG_MAPPED;
}

// Needs no ownership: any handle may look at a buffer without changing it.
int EmulatedCamera::QueryBuffer(v4l2_buffer& buffer) const {
  if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.index >= buffers_.size()) return EINVAL;
  DescribeBuffer(buffer.index, buffer);
  return 0;
}

// Works before StreamOn as well, so a program can queue its buffers first and have them ready for
// the first frame.
int EmulatedCamera::QueueBuffer(Handle& handle, v4l2_buffer& buffer) {
  if (OwnedByOther(handle)) return EBUSY;
  if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP ||
      buffer.index >= buffers_.size()) {
    return EINVAL;
  }
  Buffer& slot = buffers_[buffer.index];
  // Only a buffer the program holds can be queued. Queuing one twice, or one that is filled but
  // not yet dequeued, would put its index in the queues twice.
  if (slot.state != Buffer::State::kDequeued) return EINVAL;
  slot.state = Buffer::State::kQueued;
  slot.flags = 0;
  queued_.push_back(buffer.index);
  waitingForBuffers_ = false;
  DescribeBuffer(buffer.index, buffer);
  return 0;
}

// Hands out the oldest finished frame and never waits: with none ready it returns EAGAIN, and
// waiting is left to the caller, for which NextFrameDue gives the time.
int EmulatedCamera::DequeueBuffer(Handle& handle, v4l2_buffer& buffer) {
  if (OwnedByOther(handle)) return EBUSY;
  if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP) return EINVAL;
  if (!streaming_) return EINVAL;
  // Makes the frames due by now. The camera can vanish in this very call, so plugged_ is tested
  // after it; frames still in done_ are then not delivered.
  Advance();
  if (!plugged_) return ENODEV;
  if (done_.empty()) return EAGAIN;
  const uint32_t index = done_.front();
  done_.pop_front();
  buffers_[index].state = Buffer::State::kDequeued;
  DescribeBuffer(index, buffer);
  return 0;
}

// Starting a running stream again succeeds and changes nothing, so the sequence numbers and frame
// times go on undisturbed.
int EmulatedCamera::StreamOn(Handle& handle, const int* type) {
  if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  if (Outranked(handle) || OwnedByOther(handle) || faults_.busy) return EBUSY;
  if (buffers_.empty()) return EINVAL;
  if (streaming_) return 0;
  streaming_ = true;
  // Sequence numbers restart with each stream, but captured_ does not, so the picture cycle and
  // the "every Nth" faults carry on from the stream before.
  sequence_ = 0;
  // The first frame is due one interval after the start, as an exposure would take, not at once.
  nextDue_ = Clock::now() + IntervalDuration(interval_);
  pictures_.Cycle(fourcc_, width_, height_);  // made now, not in the middle of a frame
  return 0;
}

// Gives all buffers back to the program, finished but unread frames included; they stay allocated
// and have to be queued again before the next frames. It succeeds on a stream that is already
// stopped.
int EmulatedCamera::StreamOff(Handle& handle, const int* type) {
  if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
  if (Outranked(handle) || OwnedByOther(handle)) return EBUSY;
  streaming_ = false;
  for (Buffer& buffer : buffers_) {
    buffer.state = Buffer::State::kDequeued;
  }
  queued_.clear();
  done_.clear();
  if (!buffers_.empty()) waitingForBuffers_ = true;
  return 0;
}

// ---- Frames --------------------------------------------------------------------

void EmulatedCamera::FillBuffer(Buffer& buffer) {
  const FrameCycle& cycle = pictures_.Cycle(fourcc_, width_, height_);
  // captured_ counts frames over the camera's whole life, so the pictures repeat in a circle: with
  // 10 in the cycle, frame 10 shows picture 0 again.
  const std::vector<uint8_t>& frame = cycle.frames[captured_ % cycle.frames.size()];
  const uint64_t number = captured_ + 1;  // counted from 1 for the "every Nth" faults
  // The copy stops at the buffer's end, so a picture larger than its buffer arrives cut short
  // instead of running past the mapping.
  uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(frame.size(), buffer.length));
  std::memcpy(buffer.data, frame.data(), bytes);
  // The faults shorten only the reported size; the full picture is already in the buffer. With a
  // period of 2, frames 2, 4, 6 are halved. If a compressed frame meets this fault and the next
  // one together, a quarter of its size is reported.
  if (faults_.shortBufferEvery > 0 && number % faults_.shortBufferEvery == 0) bytes /= 2;
  if (!IsPacked(fourcc_) && faults_.corruptJpegEvery > 0 && number % faults_.corruptJpegEvery == 0) bytes /= 2;
  buffer.bytesUsed = bytes;
  buffer.flags = faults_.errorFlagEvery > 0 && number % faults_.errorFlagEvery == 0 ? V4L2_BUF_FLAG_ERROR : 0;
  buffer.timestamp = Now();
  buffer.sequence = sequence_++;
  buffer.state = Buffer::State::kDone;
  ++captured_;
}

// Brings the stream up to the present: for each frame time that has passed, the oldest queued
// buffer is filled and moved to done_. Both queues are first in, first out, so frames leave in the
// order their buffers were queued.
void EmulatedCamera::Advance() {
  if (!plugged_ || !streaming_) return;
  const Clock::time_point now = Clock::now();
  const Clock::duration step = IntervalDuration(interval_);
  // At 1/30 the limit is about 67 ms. Beyond it the schedule restarts one step back, so the loop
  // below makes two frames, one for now - step and one for now, and the rest of the pause is
  // skipped.
  if (now - nextDue_ > step * kMostLateFrames) nextDue_ = now - step;
  while (nextDue_ <= now) {
    // Stepped from the due time and not from now, so small delays in calling do not add up to a
    // slower rate. It also comes before the continue, without which an empty queue would loop for
    // ever.
    nextDue_ += step;
    // A dropped frame touches neither sequence_ nor captured_, so it leaves no gap in the numbers
    // and does not count towards vanishing.
    if (queued_.empty()) continue;  // no buffer: the frame is dropped
    // With vanishAfter at 3, frames 0, 1 and 2 are delivered and the fourth that finds a queued
    // buffer takes the camera away.
    if (faults_.vanishAfter >= 0 && captured_ >= static_cast<uint64_t>(faults_.vanishAfter)) {
      // Gone in the middle of this frame: its buffer never comes back.
      plugged_ = false;
      if (vanish_) vanish_();
      return;
    }
    const uint32_t index = queued_.front();
    queued_.pop_front();
    FillBuffer(buffers_[index]);
    done_.push_back(index);
  }
}

// The time until which a caller may sleep. With nothing queued there is none, because a frame that
// comes due is dropped and could wake nobody.
std::optional<Clock::time_point> EmulatedCamera::NextFrameDue() const {
  if (!plugged_ || !streaming_ || queued_.empty()) return std::nullopt;
  return nextDue_;
}

// Turns the state into poll bits but does not run Advance, so it sees only frames that are already
// finished. POLLERR and POLLHUP are reported without being asked for once the camera is gone, as
// poll does.
short EmulatedCamera::Readiness(const Handle& handle, short events) const {
  if (!plugged_) return POLLERR | POLLHUP | (events & POLLPRI);
  short ready = 0;
  if ((events & POLLPRI) != 0 && !handle.events.empty()) ready |= POLLPRI;
  if ((events & (POLLIN | POLLRDNORM)) != 0) {
    // Nothing could ever arrive in this state, so a poll for frames gets an error instead of
    // waiting for ever. Once a buffer has been queued, an empty done_ just means "not yet".
    if (!streaming_ || waitingForBuffers_) {
      ready |= POLLERR;
    } else if (!done_.empty()) {
      ready |= events & (POLLIN | POLLRDNORM);
    }
  }
  return ready;
}

// Maps a buffer's memory file into the program. The offset must be exactly one that DescribeBuffer
// gave out: 16777216 is buffer 1, while 16777217 is refused, as mapping from the middle is not
// supported.
int EmulatedCamera::Map(uint64_t offset, size_t length, int protection, int flags, void** address) {
  if (!plugged_) return ENODEV;
  const uint64_t index = offset >> kOffsetShift;
  if ((offset & ((uint64_t{1} << kOffsetShift) - 1)) != 0 || index >= buffers_.size()) return EINVAL;
  // A private mapping would be copy-on-write, and the program and the camera would not reliably
  // see the same bytes.
  if ((flags & MAP_SHARED) == 0) return EINVAL;
  Buffer& buffer = buffers_[index];
  // The program may map up to the page-rounded length, not only the buffer's own, as the memory
  // file is that long.
  if (length == 0 || length > PageRounded(buffer.length)) return EINVAL;
  // MAP_FIXED is taken out because the address given is null, and the two together would ask for a
  // mapping at address 0.
  void* mapped = libc::mmap(nullptr, length, protection, flags & ~MAP_FIXED, buffer.memory, 0);
  if (mapped == MAP_FAILED) return errno;
  ++buffer.mappings;
  *address = mapped;
  return 0;
}

// Only keeps the count behind V4L2_BUF_FLAG_MAPPED. An index beyond the present buffers, as after
// FreeBuffers, is ignored, and the count does not go below 0.
void EmulatedCamera::Unmapped(uint64_t offset) {
  const uint64_t index = offset >> kOffsetShift;
  if (index < buffers_.size() && buffers_[index].mappings > 0) --buffers_[index].mappings;
}

// ---- Controls ------------------------------------------------------------------

int EmulatedCamera::QueryControl(v4l2_queryctrl& query) const {
  const bool next = (query.id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND)) != 0;
  const uint32_t id = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
  const EmulatedControl* control = nullptr;
  if (next) {
    // Asking only for the next compound control ends the listing at once with EINVAL, as none are
    // offered.
    control = (query.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0 ? controls_.Next(id) : nullptr;
  } else {
    for (const EmulatedControl& c : controls_.all()) {
      if (c.id == id) control = &c;
    }
  }
  if (control == nullptr) return EINVAL;
  query = {};
  query.id = control->id;
  query.type = control->type;
  CopyName(query.name, control->name);
  query.minimum = control->minimum;
  query.maximum = control->maximum;
  query.step = control->step;
  query.default_value = control->defaultValue;
  // Taken from FlagsOf and not from control->flags, because flags can depend on other controls, as
  // the events sent by SetControl show.
  query.flags = controls_.FlagsOf(*control);
  return 0;
}

// Goes through QueryControl so both requests agree on ids, order and ranges. The lookup uses a
// separate record, so the caller's is untouched on error.
int EmulatedCamera::QueryExtendedControl(v4l2_query_ext_ctrl& query) const {
  v4l2_queryctrl basic{};
  basic.id = query.id;
  if (const int error = QueryControl(basic); error != 0) return error;
  query = {};
  query.id = basic.id;
  query.type = basic.type;
  std::memcpy(query.name, basic.name, sizeof basic.name);
  query.minimum = basic.minimum;
  query.maximum = basic.maximum;
  query.step = static_cast<uint64_t>(basic.step);
  query.default_value = basic.default_value;
  query.flags = basic.flags;
  // Values are 32-bit, hence 4 bytes; a control class is only a heading and has no value.
  query.elem_size = basic.type == V4L2_CTRL_TYPE_CTRL_CLASS ? 0 : 4;
  query.elems = 1;
  return 0;
}

// The index is checked with IsMenuItem before it is used on control.menu, so a gap in a menu gives
// EINVAL and the program goes on to the next index.
int EmulatedCamera::QueryMenu(v4l2_querymenu& menu) const {
  for (const EmulatedControl& control : controls_.all()) {
    if (control.id != menu.id) continue;
    if (!controls_.IsMenuItem(control, static_cast<int32_t>(menu.index))) return EINVAL;
    const uint32_t id = menu.id;
    const uint32_t index = menu.index;
    menu = {};
    menu.id = id;
    menu.index = index;
    uint8_t name[sizeof menu.name];
    CopyName(name, control.menu[index]);
    std::memcpy(menu.name, name, sizeof name);
    return 0;
  }
  return EINVAL;
}

int EmulatedCamera::GetControl(v4l2_control& control) {
  const EmulatedControl* found = controls_.Find(control.id);
  if (found == nullptr) return EINVAL;
  if ((found->flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0) return EACCES;
  control.value = found->value;
  return 0;
}

// Records the control's value, range and flags as they are now, so a later change does not alter
// an event already waiting. Sequence numbers are counted per handle.
void EmulatedCamera::QueueControlEvent(Handle& handle, const EmulatedControl& control, uint32_t changes) {
  v4l2_event event{};
  event.type = V4L2_EVENT_CTRL;
  event.id = control.id;
  event.u.ctrl.changes = changes;
  event.u.ctrl.type = control.type;
  event.u.ctrl.value = control.value;
  event.u.ctrl.flags = controls_.FlagsOf(control);
  event.u.ctrl.minimum = control.minimum;
  event.u.ctrl.maximum = control.maximum;
  event.u.ctrl.step = control.step;
  event.u.ctrl.default_value = control.defaultValue;
  event.sequence = handle.eventSequence++;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  event.timestamp = now;
  handle.events.push_back(event);
}

// Tells the handles subscribed to this control, except origin: the one that made the change
// already knows. A null origin leaves nobody out.
void EmulatedCamera::ControlChanged(const Handle* origin, uint32_t id, uint32_t changes) {
  const EmulatedControl* control = controls_.Find(id);
  if (control == nullptr) return;
  for (Handle* handle : handles_) {
    const auto& ids = handle->subscribedControls;
    if (handle != origin && std::find(ids.begin(), ids.end(), id) != ids.end()) {
      QueueControlEvent(*handle, *control, changes);
    }
  }
}

// Checks run from the control to the caller to the value, and nothing is stored until all have
// passed.
int EmulatedCamera::SetControl(Handle& handle, v4l2_control& control) {
  EmulatedControl* found = controls_.Find(control.id);
  if (found == nullptr) return EINVAL;
  if ((found->flags & V4L2_CTRL_FLAG_READ_ONLY) != 0) return EACCES;
  if (Outranked(handle)) return EBUSY;
  int32_t value = control.value;
  if (const int error = controls_.Validate(*found, value); error != 0) return error;
  // Written back so the caller sees the value that Validate left, which is the one stored.
  control.value = value;
  // Setting the value a control already has is a success without events, so programs that mirror
  // each other's changes do not keep waking one another.
  if (found->value == value) return 0;
  controls_.Set(*found, value);
  ControlChanged(&handle, found->id, V4L2_EVENT_CTRL_CH_VALUE);
  // Switching automatic mode changes the flags of the manual control beside it. That is a side
  // effect the setter did not ask for, so the origin is null and it gets the event too if
  // subscribed; the same holds for exposure below.
  if (found->id == V4L2_CID_AUTO_WHITE_BALANCE) ControlChanged(nullptr, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_EVENT_CTRL_CH_FLAGS);
  if (found->id == V4L2_CID_EXPOSURE_AUTO) ControlChanged(nullptr, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_EVENT_CTRL_CH_FLAGS);
  return 0;
}

// Serves get, set and try for a list of controls. Ids and access are checked for the whole list
// first, then values, and only then is anything stored, so a bad third entry leaves the first two
// controls as they were.
int EmulatedCamera::ExtendedControls(Handle& handle, unsigned long request, v4l2_ext_controls& list) {
  const bool get = request == VIDIOC_G_EXT_CTRLS;
  const bool set = request == VIDIOC_S_EXT_CTRLS;
  const uint32_t which = list.which;
  const bool defaults = which == V4L2_CTRL_WHICH_DEF_VAL;
  if (which == V4L2_CTRL_WHICH_REQUEST_VAL) return EINVAL;
  // Default values can be read, but there is no sense in setting or trying them.
  if (defaults && !get) return EINVAL;
  // A class must exist; every control must belong to it.
  if (which != V4L2_CTRL_WHICH_CUR_VAL && !defaults && controls_.Find(which | 1) == nullptr) {
    // A class normally has a heading control whose id is the class with the lowest bit set;
    // failing that, one control belonging to the class is enough.
    bool any = false;
    for (const EmulatedControl& control : controls_.all()) any = any || V4L2_CTRL_ID2WHICH(control.id) == which;
    if (!any) return EINVAL;
  }
  // After the class test on purpose: an empty list is how a program asks whether a class exists.
  if (list.count == 0) return 0;
  if (list.count > 1024 || list.controls == nullptr) return EINVAL;
  if (set && Outranked(handle)) return EBUSY;
  for (uint32_t i = 0; i < list.count; ++i) {
    v4l2_ext_control& item = list.controls[i];
    const EmulatedControl* control = controls_.Find(item.id);
    const bool wrongClass = which != V4L2_CTRL_WHICH_CUR_VAL && !defaults && V4L2_CTRL_ID2WHICH(item.id) != which;
    int error = 0;
    if (control == nullptr || wrongClass) {
      error = EINVAL;
    } else if (get && (control->flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0) {
      error = EACCES;
    } else if (!get && (control->flags & V4L2_CTRL_FLAG_READ_ONLY) != 0) {
      error = EACCES;
    }
    if (error != 0) {
      // For get and set an index equal to count means the list was refused before anything was
      // touched; only try names the entry at fault.
      list.error_idx = get || set ? list.count : i;
      return error;
    }
  }
  if (get) {
    for (uint32_t i = 0; i < list.count; ++i) {
      const EmulatedControl* control = controls_.Find(list.controls[i].id);
      // The pointer needs no null test: the loop above has already found every id in the list.
      list.controls[i].value = defaults ? control->defaultValue : control->value;
    }
    return 0;
  }
  for (uint32_t i = 0; i < list.count; ++i) {
    int32_t value = list.controls[i].value;
    if (const int error = controls_.Validate(*controls_.Find(list.controls[i].id), value); error != 0) {
      list.error_idx = set ? list.count : i;
      return error;
    }
    list.controls[i].value = value;
  }
  if (set) {
    for (uint32_t i = 0; i < list.count; ++i) {
      // One at a time through SetControl, so each change sends the same events as a single
      // VIDIOC_S_CTRL would.
      v4l2_control control{list.controls[i].id, list.controls[i].value};
      SetControl(handle, control);
    }
  }
  return 0;
}

// Subscribing twice keeps one entry, so a change is not reported double, but the initial event is
// sent again if asked for.
int EmulatedCamera::Subscribe(Handle& handle, const v4l2_event_subscription& subscription) {
  if (subscription.type != V4L2_EVENT_CTRL) return EINVAL;
  const EmulatedControl* control = controls_.Find(subscription.id);
  if (control == nullptr) return EINVAL;
  if (std::find(handle.subscribedControls.begin(), handle.subscribedControls.end(), subscription.id) ==
      handle.subscribedControls.end()) {
    handle.subscribedControls.push_back(subscription.id);
  }
  if ((subscription.flags & V4L2_EVENT_SUB_FL_SEND_INITIAL) != 0 && control->type != V4L2_CTRL_TYPE_CTRL_CLASS) {
    QueueControlEvent(handle, *control, V4L2_EVENT_CTRL_CH_VALUE | V4L2_EVENT_CTRL_CH_FLAGS);
  }
  return 0;
}

// Stops further events; those already waiting in handle.events can still be read. Ending a
// subscription that does not exist succeeds.
int EmulatedCamera::Unsubscribe(Handle& handle, const v4l2_event_subscription& subscription) {
  if (subscription.type == V4L2_EVENT_ALL) {
    handle.subscribedControls.clear();
    return 0;
  }
  if (subscription.type != V4L2_EVENT_CTRL) return 0;
  auto& ids = handle.subscribedControls;
  ids.erase(std::remove(ids.begin(), ids.end(), subscription.id), ids.end());
  return 0;
}

// Does not wait: an empty queue gives ENOENT. pending counts what is left after this event, so a
// program can read on until it reaches 0.
int EmulatedCamera::DequeueEvent(Handle& handle, v4l2_event& event) {
  if (handle.events.empty()) return ENOENT;
  event = handle.events.front();
  handle.events.pop_front();
  event.pending = static_cast<uint32_t>(handle.events.size());
  return 0;
}

// ---- Dispatch ------------------------------------------------------------------

int EmulatedCamera::Ioctl(Handle& handle, unsigned long request, void* argument) {
  // The kernel answers every ioctl of a device that is gone with ENODEV.
  if (!plugged_) return ENODEV;
  // Before the metadata test, because it is the one request both kinds of node answer.
  if (request == VIDIOC_QUERYCAP) {
    return argument != nullptr ? QueryCapability(*static_cast<v4l2_capability*>(argument)) : EFAULT;
  }
  if (options_.metadata) return ENOTTY;
  // Known requests without their record fail as the kernel's copy would; unknown ones
  // are unknown whatever they carry.
  if (argument == nullptr) return IsKnownRequest(request) ? EFAULT : ENOTTY;
  switch (request) {
    case VIDIOC_ENUM_FMT: return EnumerateFormat(*static_cast<v4l2_fmtdesc*>(argument));
    case VIDIOC_G_FMT: {
      auto& format = *static_cast<v4l2_format*>(argument);
      if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
      Describe(format.fmt.pix);
      return 0;
    }
    case VIDIOC_TRY_FMT: return TryFormat(*static_cast<v4l2_format*>(argument));
    case VIDIOC_S_FMT: return SetFormat(handle, *static_cast<v4l2_format*>(argument));
    case VIDIOC_ENUM_FRAMESIZES: return EnumerateSizes(*static_cast<v4l2_frmsizeenum*>(argument));
    case VIDIOC_ENUM_FRAMEINTERVALS: return EnumerateIntervals(*static_cast<v4l2_frmivalenum*>(argument));
    case VIDIOC_G_PARM: return GetParameters(*static_cast<v4l2_streamparm*>(argument));
    case VIDIOC_S_PARM: return SetParameters(handle, *static_cast<v4l2_streamparm*>(argument));
    case VIDIOC_ENUMINPUT: {
      auto& input = *static_cast<v4l2_input*>(argument);
      if (input.index != 0) return EINVAL;
      input = {};
      CopyName(input.name, std::string("Camera 1"));
      input.type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(argument) = 0; return 0;
    case VIDIOC_S_INPUT:
      if (Outranked(handle)) return EBUSY;
      return *static_cast<int*>(argument) == 0 ? 0 : EINVAL;
    case VIDIOC_G_PRIORITY: *static_cast<uint32_t*>(argument) = static_cast<uint32_t>(HighestPriority()); return 0;
    case VIDIOC_S_PRIORITY: {
      // A handle below the highest cannot raise itself past it; it has to wait until the other
      // lowers its priority or closes.
      if (Outranked(handle)) return EBUSY;
      const uint32_t priority = *static_cast<uint32_t*>(argument);
      if (priority < V4L2_PRIORITY_BACKGROUND || priority > V4L2_PRIORITY_RECORD) return EINVAL;
      // Returning here for an unchanged priority also lets the present recorder ask for record
      // again.
      if (static_cast<int>(priority) == handle.priority) return 0;
      // One recorder at a time.
      if (priority == V4L2_PRIORITY_RECORD) {
        for (const Handle* other : handles_) {
          if (other != &handle && other->priority == V4L2_PRIORITY_RECORD) return EBUSY;
        }
      }
      handle.priority = static_cast<int>(priority);
      return 0;
    }
    case VIDIOC_REQBUFS: return RequestBuffers(handle, *static_cast<v4l2_requestbuffers*>(argument));
    case VIDIOC_CREATE_BUFS: return CreateBuffers(handle, *static_cast<v4l2_create_buffers*>(argument));
    case VIDIOC_QUERYBUF: return QueryBuffer(*static_cast<v4l2_buffer*>(argument));
    case VIDIOC_QBUF: return QueueBuffer(handle, *static_cast<v4l2_buffer*>(argument));
    case VIDIOC_DQBUF: return DequeueBuffer(handle, *static_cast<v4l2_buffer*>(argument));
    case VIDIOC_STREAMON: return StreamOn(handle, static_cast<const int*>(argument));
    case VIDIOC_STREAMOFF: return StreamOff(handle, static_cast<const int*>(argument));
    case VIDIOC_QUERYCTRL: return QueryControl(*static_cast<v4l2_queryctrl*>(argument));
    case VIDIOC_QUERY_EXT_CTRL: return QueryExtendedControl(*static_cast<v4l2_query_ext_ctrl*>(argument));
    case VIDIOC_QUERYMENU: return QueryMenu(*static_cast<v4l2_querymenu*>(argument));
    case VIDIOC_G_CTRL: return GetControl(*static_cast<v4l2_control*>(argument));
    case VIDIOC_S_CTRL: return SetControl(handle, *static_cast<v4l2_control*>(argument));
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_TRY_EXT_CTRLS: return ExtendedControls(handle, request, *static_cast<v4l2_ext_controls*>(argument));
    case VIDIOC_SUBSCRIBE_EVENT: return Subscribe(handle, *static_cast<v4l2_event_subscription*>(argument));
    case VIDIOC_UNSUBSCRIBE_EVENT: return Unsubscribe(handle, *static_cast<v4l2_event_subscription*>(argument));
    case VIDIOC_DQEVENT: return DequeueEvent(handle, *static_cast<v4l2_event*>(argument));
    default: return ENOTTY;
  }
}

// One line per fact as plain text: the stream, format and interval first, then each control's id
// and value. Control classes are left out as they have no value.
std::string EmulatedCamera::Report() const {
  char line[96];
  std::string text;
  // The fourcc is four characters stored in memory order on a little-endian machine, with no NUL
  // behind them; the precision in %.4s stops the read after the fourth.
  std::snprintf(line, sizeof line, "streaming %d\nformat %.4s %ux%u\ninterval %u/%u\n", streaming_ ? 1 : 0,
                reinterpret_cast<const char*>(&fourcc_), width_, height_, interval_.numerator, interval_.denominator);
  text += line;
  for (const EmulatedControl& control : controls_.all()) {
    if (control.type == V4L2_CTRL_TYPE_CTRL_CLASS) continue;
    std::snprintf(line, sizeof line, "control 0x%08x %d\n", control.id, control.value);
    text += line;
  }
  return text;
}

}  // namespace v4l2emu

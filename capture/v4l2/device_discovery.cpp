/*
 * Builds the list of usable cameras by narrowing down /dev step by step. FindCameras takes the
 * sorted node names, opens each node through DeviceNode, and keeps those whose capability bits
 * pass IsCaptureNode and whose ListFormatOffers result is not empty. The offers come from three
 * nested driver enumerations: formats, sizes of a format, and intervals of a size. Each counts an
 * index up from zero until the driver refuses it. The offer lists have the form that ChooseFormat
 * takes.
 */
#include "capture/v4l2/device_discovery.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "capture/v4l2/problem_log.h"

namespace vizora::v4l2 {

namespace {

constexpr const char* kDeviceFolder = "/dev";
constexpr const char* kVideoPrefix = "video";
// No camera lists more; the bound keeps a broken driver from looping forever.
constexpr uint32_t kMostEntries = 256;

// The number after "video", or -1 when the name is not "video<digits>".
long NodeNumber(const char* name) {
  const size_t prefix = std::strlen(kVideoPrefix);
  // A bare "video" has to be refused here: strtol would find no digits, return 0 and leave end at
  // the terminator, so the name would pass as node 0. With digits present the end check decides:
  // "video10" gives 10, "video1x" gives -1.
  if (std::strncmp(name, kVideoPrefix, prefix) != 0 || name[prefix] == '\0') return -1;
  char* end = nullptr;
  const long number = std::strtol(name + prefix, &end, 10);
  return (*end == '\0' && number >= 0) ? number : -1;
}

std::vector<Fraction> ListIntervals(const DeviceNode& node, uint32_t fourcc, uint32_t width, uint32_t height) {
  std::vector<Fraction> intervals;
  for (uint32_t index = 0; index < kMostEntries; ++index) {
    v4l2_frmivalenum entry{};
    entry.index = index;
    entry.pixel_format = fourcc;
    entry.width = width;
    entry.height = height;
    // A refusal at index 0 leaves the list empty, which a FormatOffer allows.
    if (node.Control(VIDIOC_ENUM_FRAMEINTERVALS, &entry) != 0) break;
    if (entry.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      intervals.push_back({entry.discrete.numerator, entry.discrete.denominator});
      continue;
    }
    // A range: its ends are what the nearest-rate choice needs.
    intervals.push_back({entry.stepwise.min.numerator, entry.stepwise.min.denominator});
    intervals.push_back({entry.stepwise.max.numerator, entry.stepwise.max.denominator});
    // A driver describes a range in its single entry at index 0, so there is nothing further to
    // ask for.
    break;
  }
  return intervals;
}

}  // namespace

std::vector<std::string> ListVideoNodeNames() {
  std::vector<std::pair<long, std::string>> numbered;
  if (DIR* folder = ::opendir(kDeviceFolder)) {
    while (const dirent* entry = ::readdir(folder)) {
      if (const long number = NodeNumber(entry->d_name); number >= 0) numbered.emplace_back(number, entry->d_name);
    }
    ::closedir(folder);
  }
  // Pairs compare by number first, so video2 comes before video10, which sorting by name would
  // reverse.
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (auto& [number, name] : numbered) names.push_back(std::move(name));
  return names;
}

bool IsCaptureNode(uint32_t nodeCapabilities) {
  const uint32_t needed = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // One of these bits is enough to reject a node, even when it also has both needed ones.
  const uint32_t excluded = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_M2M | V4L2_CAP_META_CAPTURE;
  return (nodeCapabilities & needed) == needed && (nodeCapabilities & excluded) == 0;
}

std::vector<FormatOffer> ListFormatOffers(const DeviceNode& node) {
  std::vector<FormatOffer> offers;
  for (uint32_t formatIndex = 0; formatIndex < kMostEntries; ++formatIndex) {
    v4l2_fmtdesc format{};
    format.index = formatIndex;
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (node.Control(VIDIOC_ENUM_FMT, &format) != 0) break;
    // Skipping unusable formats here saves their size and interval queries, and lets FindCameras
    // read an empty result as "no camera".
    if (!IsUsableFormat(format.pixelformat)) continue;
    for (uint32_t sizeIndex = 0; sizeIndex < kMostEntries; ++sizeIndex) {
      v4l2_frmsizeenum size{};
      size.index = sizeIndex;
      size.pixel_format = format.pixelformat;
      // A format whose very first size is refused adds no offer, and the outer loop goes on to the
      // next format.
      if (node.Control(VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        FormatOffer offer;
        offer.fourcc = format.pixelformat;
        offer.width = size.discrete.width;
        offer.height = size.discrete.height;
        offer.intervals = ListIntervals(node, format.pixelformat, offer.width, offer.height);
        offers.push_back(std::move(offer));
        continue;
      }
      // A range of sizes; the choice picks the size in it (the intervals are those of
      // its largest size, which are the slowest).
      const v4l2_frmsize_stepwise& range = size.stepwise;
      FormatOffer offer;
      offer.fourcc = format.pixelformat;
      offer.width = range.max_width;
      offer.height = range.max_height;
      offer.intervals = ListIntervals(node, format.pixelformat, offer.width, offer.height);
      // ResolveRange divides by the steps, so a driver's step of 0 is raised to 1.
      offer.range = SizeRange{range.min_width, range.min_height, std::max(range.step_width, 1u),
                              std::max(range.step_height, 1u)};
      offers.push_back(std::move(offer));
      break;
    }
  }
  return offers;
}

std::vector<std::string> FindCameras() {
  std::vector<std::string> cameras;
  for (const std::string& name : ListVideoNodeNames()) {
    const std::string path = std::string(kDeviceFolder) + "/" + name;
    // Declared inside the loop so that its destructor closes the node at every continue and at the
    // end of each pass.
    DeviceNode node;
    if (const int error = node.Open(path); error != 0) {
      // A node without a V4L2 driver behind it answers ENOTTY; that is no camera.
      // A node that vanished since the listing is no news either.
      if (error != ENOTTY && error != ENOENT) ReportProblem(path, "cannot open the camera", error);
      continue;
    }
    if (!IsCaptureNode(node.nodeCapabilities())) continue;
    if (ListFormatOffers(node).empty()) continue;
    cameras.push_back(path);
  }
  return cameras;
}

}  // namespace vizora::v4l2

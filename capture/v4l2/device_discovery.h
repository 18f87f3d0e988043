#pragma once
// Finding the cameras: the video nodes in /dev that capture and stream pictures in a
// format the module can use. A USB camera has a second node for metadata; encoders,
// output devices and radio tuners have nodes too; none of those is a camera.

#include <string>
#include <vector>

#include "capture/v4l2/device_node.h"
#include "capture/v4l2/format_choice.h"

namespace vizora::v4l2 {

// The names of the video nodes in /dev, in number order: "video0", "video2", ...
std::vector<std::string> ListVideoNodeNames();

// True for a node that captures single-plane video through streaming I/O.
bool IsCaptureNode(uint32_t nodeCapabilities);

// Every size of every format the node offers, with its frame intervals.
std::vector<FormatOffer> ListFormatOffers(const DeviceNode& node);

// The camera nodes in /dev, in number order. Nodes that cannot be opened are reported
// (once) and left out.
std::vector<std::string> FindCameras();

}  // namespace vizora::v4l2

#pragma once
// Device problems reach the user on stderr, each once: "vizora: /dev/video0: cannot
// set the picture format: Invalid argument". A camera that keeps failing the same way
// (every frame, every retry) does not fill the terminal; after the camera worked
// again the same problem is worth telling again.

#include <string>

namespace vizora::v4l2 {

// `what` says what failed; `error` (an errno value, 0 for none) adds the cause.
void ReportProblem(const std::string& path, const std::string& what, int error = 0);

// The camera works again: earlier problems may be told again when they recur.
void ForgetReportedProblems();

}  // namespace vizora::v4l2

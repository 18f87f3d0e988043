#pragma once
// The independent viewers the stream tests watch the receiver with: a shell command's
// output, ffprobe on /stream.mjpg, and a headless Chromium's screenshot of the page.

#include <cstdint>
#include <string>
#include <vector>

namespace vizora::testing {

// Runs a command line through the shell; its output, and its exit status in `status`.
std::string RunCommand(const std::string& command, int& status);

// A folder under /tmp, removed with everything in it when this goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// "codec,width,height" of the first video stream ffprobe finds at the receiver's
// /stream.mjpg, or its complaint.
std::string ProbeStream(uint16_t httpPort, int& status);

// The receiver's page "/" as a headless Chromium shows it in a window of this size:
// RGB rows; empty (with the cause in `error`) when it could not be taken.
std::vector<uint8_t> PageScreenshot(uint16_t httpPort, int width, int height, std::string& error,
                                    const std::string& keepAs = "");

}  // namespace vizora::testing

/*
 * Runs outside programs through the shell and hands back what they print. ProbeStream and
 * PageScreenshot build their command lines for RunCommand, which returns stdout and sets the exit
 * status; a command that wants stderr too adds "2>&1" itself. The screenshot takes two commands,
 * Chromium writing a PNG and ffmpeg turning it into RGB rows.
 */
#include "viewer_tools.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

namespace vizora::testing {

std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  status = -1;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, count);
  const int raw = ::pclose(pipe);
  // A shell ended by a signal has no exit code and gives -1, the same as a pipe that could not be
  // opened.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/vizora-viewer-XXXXXX";
  // On failure path_ stays empty, and the destructor then removes nothing.
  if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) std::filesystem::remove_all(path_);
}

std::string ProbeStream(uint16_t httpPort, int& status) {
  return RunCommand(
      "timeout 30 ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "
      "http://127.0.0.1:" +
          std::to_string(httpPort) + "/stream.mjpg 2>&1",
      status);
}

std::vector<uint8_t> PageScreenshot(uint16_t httpPort, int width, int height, std::string& error,
                                    const std::string& keepAs) {
  ScratchFolder folder;
  // A file named by `keepAs` stays after the call, while the default one goes with the scratch
  // folder, as the browser profile does.
  const std::string shot = keepAs.empty() ? folder.path() + "/shot.png" : keepAs;
  int status = -1;
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  error = RunCommand(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
          folder.path() + "/profile --screenshot=" + shot + " --window-size=" + size + " http://127.0.0.1:" +
          std::to_string(httpPort) + "/ 2>&1",
      status);
  // `error` still holds Chromium's output here, which tells the caller the cause.
  if (status != 0) return {};
  const std::string raw = RunCommand("ffmpeg -v error -i " + shot + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null", status);
  if (status != 0 || raw.size() != static_cast<size_t>(width) * height * 3) {
    error = "the screenshot is not " + std::to_string(width) + "x" + std::to_string(height);
    return {};
  }
  error.clear();
  return {raw.begin(), raw.end()};
}

}  // namespace vizora::testing

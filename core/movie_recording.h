#pragma once
// The Video mode's share of the program: the movie writer that start-up made, where
// the next movie goes and how much room its volume has, and what the frame consumer
// carries from one frame to the next.
//
// A movie may use the free space of its volume less a 3 MiB reserve; the frame
// consumer pauses the recording when the file would grow past that, when a write
// fails and at the writer's file limit. It asks for the pause once per run (a run
// is the stretch between a start or "Continue record" and the next pause) and
// writes nothing more until the pause has come.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace vizora {

class AviWriter;

inline constexpr uint32_t kMovieSpaceReserve = 3u << 20;

struct MovieRecording {
  // Start-up's writer; none (tests of other modes): the Video mode starts nothing.
  AviWriter* writer = nullptr;
  // The next movie's path, also kept as the current media file.
  std::function<std::string()> nameFile;
  // Bytes free for the user on the volume the next movie goes to.
  std::function<uint32_t()> freeSpace;

  // Written by the capture actions before the recording starts or goes on.
  std::atomic<uint32_t> allowedBytes{0};
  std::atomic<uint32_t> run{0};

  // Capture thread only: the last coded picture, still at the start of the work
  // image for the next frame's probe, and the screen frame it was coded from.
  uint32_t lastSize = 0;
  bool lastChanged = true;
  uint32_t lastChecksum = 0;
  bool pauseAsked = false;
  uint32_t pauseAskedInRun = 0;
};

}  // namespace vizora

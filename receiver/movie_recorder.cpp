/*
 * Turns pictures arriving at uneven times into calls on a movie writer with a fixed frame
 * interval. The first usable picture opens the file and fixes its size; each later one first lets
 * the picture before it fill the slots that passed. A failure goes through End to Close, after
 * which Add does nothing.
 */
#include "receiver/movie_recorder.h"

#include <cstdio>

namespace vizora::receiver {

MovieRecorder::MovieRecorder(std::string path, uint32_t framesPerSecond) : path_(std::move(path)) {
  // Whole milliseconds: 30 frames per second give 33 ms, and 0 is taken as 1, which avoids a
  // division by zero.
  writer_.SetFrameInterval(1000 / (framesPerSecond == 0 ? 1 : framesPerSecond));
}

void MovieRecorder::NewSender() {
  sizeRefused_ = false;
  // Without this the first picture of the new sender would be preceded by repeats of the old
  // sender's last one.
  previous_.reset();
  writer_.RestartTimeBase();
}

void MovieRecorder::Add(const std::shared_ptr<const StreamFrame>& frame, uint32_t arrivalMs) {
  if (ended_ || frame == nullptr || frame->jpeg.empty()) return;
  if (!writer_.isOpen()) {
    if (!writer_.Open(path_, frame->width, frame->height, false)) {
      End("cannot be created");
      return;
    }
    width_ = frame->width;
    height_ = frame->height;
    std::printf("vizora-receiver: recording %ux%u pictures to %s\n", width_, height_, path_.c_str());
    std::fflush(stdout);
  }
  if (frame->width != width_ || frame->height != height_) {
    if (!sizeRefused_) {
      std::fprintf(stderr, "vizora-receiver: %s: %ux%u pictures do not fit the recording's %ux%u; left out\n",
                   path_.c_str(), frame->width, frame->height, width_, height_);
    }
    // Keeps the message to one per sender; NewSender clears it.
    sizeRefused_ = true;
    return;
  }
  // First the slots that passed are filled with the picture before, then the new one
  // takes the current slot.
  const StreamFrame& before = previous_ != nullptr ? *previous_ : *frame;
  const MovieFrame probe{before.jpeg.data(), static_cast<uint32_t>(before.jpeg.size()), arrivalMs};
  const MovieFrame picture{frame->jpeg.data(), static_cast<uint32_t>(frame->jpeg.size()), arrivalMs};
  if (!writer_.AddFrame(probe, true) || !writer_.AddFrame(picture, false)) {
    End("the movie reached its size limit or a write failed");
    return;
  }
  // Holding the shared frame keeps its JPEG bytes alive for the next call, even after the hub has
  // moved on to a newer one.
  previous_ = frame;
}

void MovieRecorder::Close() {
  if (ended_) return;
  // Set before anything else, so that the destructor's call after End or an earlier Close returns
  // at once.
  ended_ = true;
  if (!writer_.isOpen()) return;
  const uint32_t frames = writer_.counters().slotsTotal;
  writer_.Close();
  std::printf("vizora-receiver: %s: %u frames recorded\n", path_.c_str(), frames);
  std::fflush(stdout);
}

void MovieRecorder::End(const std::string& why) {
  std::fprintf(stderr, "vizora-receiver: %s: %s; the recording ends\n", path_.c_str(), why.c_str());
  Close();
}

}  // namespace vizora::receiver

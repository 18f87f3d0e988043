#pragma once
// `--record FILE.avi`: what arrives is written as a Motion-JPEG AVI by the program's
// own movie writer, on a fixed time line of frame slots (`--record-fps`), timed by
// when the pictures arrive here. Pictures that come faster than the slots are left
// out, slower ones are repeated, so the movie plays at the speed it was watched. A new
// sender starts a new time line: the time without a sender is not in the movie.
//
// The file takes the size of the first picture; pictures of another size (a sender
// configured differently) are not recorded. A write that fails, or the movie writer's
// file limit, ends the recording with what was written so far. Closing finishes the
// file (index and final header). Runs on the network thread.

#include <cstdint>
#include <memory>
#include <string>

#include "media/avi_writer.h"
#include "media/sound_capture.h"
#include "platform/sound_input.h"
#include "receiver/frame_hub.h"

namespace vizora::receiver {

class MovieRecorder {
 public:
  MovieRecorder(std::string path, uint32_t framesPerSecond);
  MovieRecorder(const MovieRecorder&) = delete;
  MovieRecorder& operator=(const MovieRecorder&) = delete;
  ~MovieRecorder() { Close(); }

  // A sender has connected: its pictures start a new time line.
  void NewSender();
  // A picture that arrived at `arrivalMs` (a millisecond clock).
  void Add(const std::shared_ptr<const StreamFrame>& frame, uint32_t arrivalMs);
  // Finishes the file; nothing more is recorded.
  void Close();

  bool recording() const { return !ended_; }

 private:
  // The movie has no sound: a microphone that is never there.
  class NoSound : public platform::SoundInput {
   public:
    bool Open(uint32_t, platform::SoundSink, void*) override { return false; }
    bool Start() override { return false; }
    void Close() override {}
    bool Lost() const override { return false; }
  };

  void End(const std::string& why);

  std::string path_;
  NoSound microphone_;
  SoundCapture sound_{microphone_};
  AviWriter writer_{sound_};
  bool ended_ = false;
  uint16_t width_ = 0;  // of the file's pictures, set by the first one
  uint16_t height_ = 0;
  bool sizeRefused_ = false;  // a picture of another size was reported for this sender
  std::shared_ptr<const StreamFrame> previous_;  // the picture the next slots repeat
};

}  // namespace vizora::receiver

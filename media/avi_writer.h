#pragma once
// Records a movie: Motion-JPEG pictures on a fixed time line of frame slots, one
// slot per frame interval, with the sound interleaved so that it never runs ahead
// of the picture.
//
// Frames arrive when the camera delivers them, not once per slot. Each arrival
// first moves the time line on with the previous picture (the probe), then puts the
// new picture into at most one slot; slots that pass without a new picture get
// index entries that repeat the last one. A movie therefore plays at its real speed
// whatever the camera's rate: frames that come too fast are dropped, a camera that
// is slow, or a write that blocks the capture thread for a while, gives repeats.
// Nothing waits in a queue: each frame is written, or dropped, while it is handed in.
//
//   closed --Open--> open --first probe--> running --Close--> closed
//                                           | ^
//                 pause: only WriteSound    | | RestartTimeBase ("Continue record"):
//                 (or DiscardSound) is      | | the next probe starts a new time
//                 called                    v | base, so the pause adds no repeats
//
// Open and Close run on the user-interface thread, the rest on the capture thread;
// one lock keeps them apart (Close may meet a WriteSound of a paused movie). The
// sound arrives on the recording device's thread into the SoundCapture ring.
//
// Memory is taken only when the movie grows past the index blocks that earlier
// movies left: pictures are written straight from the caller's buffer, sound
// through the capture's copy buffer.

#include <cstdint>
#include <mutex>
#include <string>

#include "core/model/capture_progress.h"
#include "media/avi_index.h"
#include "media/avi_layout.h"
#include "media/movie_file.h"
#include "media/sound_capture.h"

namespace vizora {

// One camera frame for the movie.
struct MovieFrame {
  const uint8_t* jpeg = nullptr;  // the coded picture; only read during the call
  uint32_t size = 0;              // 0 (nothing could be coded) repeats the last picture
  uint32_t tick = 0;              // when the frame arrived, in ms
  bool changed = true;            // false: a screen frame equal to the last one written
  uint32_t checksum = 0;          // of a screen frame; remembered when it is written
};

class AviWriter {
 public:
  // `progress`, when given, gets the counters the overlay shows. `fileLimit` is the
  // largest file the writer makes (the index included).
  explicit AviWriter(SoundCapture& sound, VideoProgress* progress = nullptr, uint32_t fileLimit = kAviFileLimit);
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;
  // Finishes a movie still open, so that leaving the program does not leave it
  // without its index.
  ~AviWriter();

  // The frame interval (the "Max FPS" value, ms per slot) of the next movie; the
  // sound ring is made anew for it when its buffers have another length.
  void SetFrameInterval(uint32_t ms);
  uint32_t frameInterval() const;

  // Creates the file with its placeholder header and starts the sound when wanted.
  // False when no interval is set or the file cannot be created or written. A
  // sound that cannot start leaves the movie silent (soundOn() false), not unmade.
  bool Open(const std::string& path, int32_t width, int32_t height, bool soundWanted);

  // Hands in a frame: with probe, the previous picture (still in the caller's
  // buffer) fills the slots that have passed; without, the new picture takes the
  // current slot. Writes the sound that is due. False on a write error or when the
  // file limit is reached; the file then ends with the last complete chunk.
  bool AddFrame(const MovieFrame& frame, bool probe);
  // Writes queued sound, at most three chunks and never more chunks than slots.
  bool WriteSound();
  // While paused: keeps the sound that is due and drops what would run ahead of
  // the picture. False on a write error.
  bool KeepSoundWhilePaused();
  // "Continue record": the next probe starts the time line anew.
  void RestartTimeBase();
  // At the start of a movie: waits up to about half a second for the first sound
  // buffer and throws away everything recorded so far, so that the sound starts
  // with the picture.
  void DiscardSoundBeforeStart();

  // Writes the index and the real header, closes the file and stops the sound. A
  // movie that holds no picture (none came, or none fitted with its index on a full
  // volume) is removed instead, with a line on stderr.
  void Close();

  bool isOpen() const;
  bool soundOn() const;          // false while recording means "nosnd"
  uint32_t movieBytes() const;   // running estimate of the file size, for the free-space check
  uint32_t deliveredChecksum() const;

  struct Counters {
    uint32_t slots = 0;            // since the time base (re)started
    uint32_t slotsTotal = 0;       // since the file was opened: the recorded time in intervals
    uint32_t framesDelivered = 0;  // frames accepted since the time base (re)started
    uint32_t videoEntries = 0;
    uint32_t soundChunks = 0;      // since the time base (re)started
    uint32_t soundBytes = 0;
  };
  Counters counters() const;

 private:
  bool FillSlot(const MovieFrame& frame);
  bool AddRepeat();
  bool WriteChunk(uint32_t id, uint32_t flags, const uint8_t* data, uint32_t size);
  bool WriteSoundLocked();
  void Finish();
  bool WriteIndex(size_t& entries, uint32_t& end);
  void Publish();

  SoundCapture& sound_;
  VideoProgress* progress_;
  const uint32_t fileLimit_;
  mutable std::mutex mutex_;

  MovieFile file_;
  AviIndex index_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t interval_ = 0;
  uint32_t position_ = kAviHeaderBytes;  // end of the last complete chunk
  uint32_t movieBytes_ = kAviHeaderBytes;
  bool pictureWritten_ = false;
  uint32_t lastFramePosition_ = 0;
  uint32_t lastFrameSize_ = 0;
  uint32_t deliveredChecksum_ = 0;
  bool soundOn_ = false;

  uint32_t timeBase_ = 0;
  uint32_t remainder_ = 0;
  bool slotFilled_ = false;
  Counters counters_;
};

}  // namespace vizora

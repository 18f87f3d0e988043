#include "core/frame_consumer.h"

#include "core/key_handler.h"
#include "core/program.h"
#include "core/webcam_stream.h"
#include "media/avi_writer.h"

namespace vizora {

namespace {

// The snapshot handshake's answer: the frame written (mark cleared) or not (mark
// left set), and the waiting thread woken either way.
void WriteSnapshot(Program& program, CaptureFrame& frame, int32_t mode) {
  CameraController& camera = program.camera;
  if (mode == kModePhoto) {
    if (SavePhoto(program.photos, program.work, frame)) camera.snapshotArmed = false;
  } else {
    camera.snapshotArmed = false;
    const bool lastFrame = program.progress.interval.framesToAccumulate == 1;
    const bool averaging = program.series.AccumulateIntoShot(program, frame, lastFrame);
    // The frames before the last only add to the sums.
    if (!averaging || lastFrame) {
      if (!SavePhoto(program.photos, program.work, frame)) camera.snapshotArmed = true;
    }
  }
  camera.snapshotEvent.Set();
}

// The bytes of the work image a coded picture may take and still be there at the
// next frame: the renderer lends the rest to the preview conversion.
size_t KeptAcrossFrames(const ImageBuffer& work) { return work.byteSize() / 4; }

// Asks the user-interface thread for the pause the user would get from the Action
// key, once per run: frames that come before it arrive are not written.
void AskForPause(Program& program) {
  MovieRecording& movie = program.movie;
  movie.pauseAsked = true;
  movie.pauseAskedInRun = movie.run;
  PostKey(program, program.renderer.activeKeys.start);
}

void RecordMovieFrame(Program& program, CaptureFrame& frame, AviWriter& writer) {
  MovieRecording& movie = program.movie;
  if (movie.pauseAsked && movie.pauseAskedInRun == movie.run) return;
  movie.pauseAsked = false;
  const uint32_t now = program.renderer.frameTick;
  bool changed = true;
  uint32_t checksum = 0;
  if (program.screenRecording) {
    checksum = FrameChecksum(frame);
    // The movie's first picture is always coded, whatever the last movie or a black
    // screen's zero sum leave behind.
    changed = checksum != writer.deliveredChecksum() || writer.counters().videoEntries == 0;
  }
  ImageBuffer& work = program.work;
  auto* coded = reinterpret_cast<uint8_t*>(work.pixels());
  // First the previous picture fills the slots that have passed since it came.
  const uint32_t kept = movie.lastSize <= KeptAcrossFrames(work) ? movie.lastSize : 0;
  bool written = writer.AddFrame({coded, kept, now, movie.lastChanged, movie.lastChecksum}, true);
  if (written) {
    // An unchanged screen is not coded again: its slot repeats the last picture.
    if (changed) movie.lastSize = EncodeFrame(program.jpeg, coded, work.byteSize(), frame, false);
    movie.lastChanged = changed;
    movie.lastChecksum = checksum;
    written = writer.AddFrame({coded, movie.lastSize, now, changed, checksum}, false);
  }
  if (written && writer.movieBytes() <= program.movie.allowedBytes) return;
  // A frame begun before the user saved the movie finds the file closed: the movie has
  // ended, and a pause asked now would reach the next one (or start one).
  if (!written && !writer.isOpen()) return;
  // A failed write, the file limit or the end of the room for it.
  AskForPause(program);
}

}  // namespace

int32_t ConsumeFrame(Program& program, CaptureFrame& frame) {
  const RendererState& renderer = program.renderer;
  const int32_t mode = renderer.modeSnapshot;
  AviWriter* movie = mode == kModeVideo ? program.movie.writer : nullptr;
  if (renderer.stateSnapshot == static_cast<int32_t>(CaptureState::kChoosing) && movie != nullptr) {
    // Paused: the sound of the slots written so far is kept, the rest thrown away.
    movie->KeepSoundWhilePaused();
    return 1;
  }
  if (renderer.stateSnapshot != static_cast<int32_t>(CaptureState::kCapturing)) return 1;
  if (movie != nullptr) {
    RecordMovieFrame(program, frame, *movie);
    return 1;
  }
  if (mode == kModeWebcam) {
    ConsumeWebcamFrame(program, frame);
    return 1;
  }
  if ((mode == kModePhoto || mode == kModeInterval) && program.camera.snapshotArmed) {
    WriteSnapshot(program, frame, mode);
  }
  return 1;
}

}  // namespace vizora

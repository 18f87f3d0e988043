#include "core/frame_consumer.h"

#include "core/program.h"
#include "core/webcam_stream.h"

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

}  // namespace

int32_t ConsumeFrame(Program& program, CaptureFrame& frame) {
  const RendererState& renderer = program.renderer;
  if (renderer.stateSnapshot != static_cast<int32_t>(CaptureState::kCapturing)) return 1;
  const int32_t mode = renderer.modeSnapshot;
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

#include "core/frame_consumer.h"

#include "capture/camera_controller.h"
#include "core/capture_progress.h"
#include "core/capture_state.h"
#include "core/interval_series.h"
#include "core/settings_table.h"
#include "image/image_buffer.h"
#include "image/preview_renderer.h"
#include "media/photo_file.h"

namespace vizora {

namespace {

// The snapshot handshake's answer: the frame written (mark cleared) or not (mark
// left set), and the waiting thread woken either way.
void WriteSnapshot(CaptureFrame& frame, int32_t mode) {
  CameraController& camera = Controller();
  if (mode == kModePhoto) {
    if (SavePhoto(WorkImage(), frame)) camera.snapshotArmed = false;
  } else {
    camera.snapshotArmed = false;
    const bool lastFrame = Progress().interval.framesToAccumulate == 1;
    const bool averaging = AccumulateIntoShot(frame, lastFrame);
    // The frames before the last only add to the sums.
    if (!averaging || lastFrame) {
      if (!SavePhoto(WorkImage(), frame)) camera.snapshotArmed = true;
    }
  }
  camera.snapshotEvent.Set();
}

}  // namespace

int32_t ConsumeFrame(CaptureFrame& frame) {
  const RendererState& renderer = Renderer();
  if (renderer.stateSnapshot != static_cast<int32_t>(CaptureState::kCapturing)) return 1;
  const int32_t mode = renderer.modeSnapshot;
  if ((mode == kModePhoto || mode == kModeInterval) && Controller().snapshotArmed) WriteSnapshot(frame, mode);
  return 1;
}

}  // namespace vizora

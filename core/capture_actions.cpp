#include "core/capture_actions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/program.h"
#include "core/webcam_stream.h"
#include "platform/tick.h"

namespace vizora {

namespace {

constexpr uint32_t kNoMemoryMs = 1024;

// The items of the photo's "Choose action" menu.
enum PhotoChoice : int32_t { kSavePhoto = 0, kViewPhoto = 1, kDeletePhoto = 3 };

// Every start ends the same way; in the screen-recording mode the window goes out of
// the way so that the screen can be recorded.
void EnterCapturing(Program& program) {
  if (program.screenRecording && program.services.minimizeWindow) program.services.minimizeWindow(false);
  program.progress.video.startTick = platform::TickCount();
  program.state = CaptureState::kCapturing;
}

// The choices after a photo (or a paused movie) take over the screen.
void ShowChoices(Program& program, MenuNumber number) {
  MenuTree& menus = program.menus;
  MenuNode& node = menus[number];
  node.parent = menus.current.load();
  node.selected = 0;
  node.editMark = -1;
  menus.current = &node;
  menus.shown = true;
  program.state = CaptureState::kChoosing;
}

void LeaveChoices(MenuTree& menus) {
  MenuNode* node = menus.current;
  MenuNode* parent = node != nullptr ? node->parent.load() : nullptr;
  menus.current = parent != nullptr ? parent : &menus[kMenuMain];
  menus.shown = false;
}

void BackToLivePicture(Program& program) {
  program.renderer.displayMode = kDisplayLive;
  program.state = CaptureState::kIdle;
}

bool PrepareEncoder(Program& program) {
  return PrepareJpegFromSettings(program.jpeg, program.settings, program.camera.shown()) != 0;
}

void TakePhoto(Program& program) {
  if (!PrepareEncoder(program)) return;
  CameraController& camera = program.camera;
  camera.snapshotArmed = false;
  if (program.screenRecording) {
    // The screen shot is taken when the user brings the program back.
    EnterCapturing(program);
    return;
  }
  program.progress.video.startTick = platform::TickCount();
  program.state = CaptureState::kCapturing;
  const bool written = TakeSnapshot(program);
  camera.RefreshGeometry();  // back to the preview's geometry
  if (!written) {
    camera.snapshotArmed = false;
    program.state = CaptureState::kIdle;
    return;
  }
  ShowChoices(program, kMenuChoosePhoto);
}

void StartIntervalSeries(Program& program) {
  if (!PrepareEncoder(program)) return;
  IntervalSeries& series = program.series;
  if (EffectiveIndex(program.settings.Accumulate) > 0) {
    // One delivered frame's bytes, summed in the work image and a plane of high bytes.
    const CaptureGeometry shown = program.camera.shown();
    const size_t size = static_cast<size_t>(shown.windowWidth) * static_cast<size_t>(shown.windowHeight) * 2;
    if (size > program.work.byteSize() || !series.AllocateAccumulator(size)) {
      ShowStatusMessage(program.status, "Not enough memory", program.renderer.frameTick, kNoMemoryMs);
      return;
    }
    program.renderer.displayMode = kDisplayOverlayOnly;
  }
  if (!series.Start(program)) {
    series.ReleaseAccumulator();
    program.renderer.displayMode = kDisplayLive;
    return;
  }
  EnterCapturing(program);
}

}  // namespace

bool TakeSnapshot(Program& program, uint32_t timeoutMs) {
  CameraController& camera = program.camera;
  {
    const CameraController::Guard guard = camera.Lock();
    camera.snapshotEvent.Reset();  // an answer to an earlier request is no answer to this one
    camera.snapshotRequested = true;
    camera.snapshotArmed = false;
    camera.RefreshGeometry();
  }
  // Written means the capture thread answered and cleared its mark; a camera that
  // never armed the snapshot has written nothing either.
  const auto& wait = program.services.waitForSnapshot;
  const bool answered = wait ? wait(camera.snapshotEvent, timeoutMs) : camera.snapshotEvent.Wait(timeoutMs);
  camera.snapshotRequested = false;
  return answered && !camera.snapshotArmed;
}

bool CaptureAction(Program& program, int32_t key) {
  if (key != program.renderer.activeKeys.start) return true;
  const CaptureState state = program.state;
  switch (EffectiveIndex(program.settings.CaptureMode)) {
    case kModePhoto:
      if (state == CaptureState::kIdle) TakePhoto(program);
      break;
    case kModeInterval:
      if (state == CaptureState::kIdle) StartIntervalSeries(program);
      else if (state == CaptureState::kCapturing) StopRoutine(program, false);
      break;
    case kModeWebcam:
      if (state == CaptureState::kIdle) {
        if (PrepareEncoder(program) && StartWebcamStream(program)) EnterCapturing(program);
      } else if (state == CaptureState::kCapturing) {
        StopWebcamStream(program);
      }
      break;
    default:  // movies come with their writer
      break;
  }
  return true;
}

bool ChooseAction(Program& program, int32_t item, bool videoMenu) {
  if (videoMenu) return true;  // the movie's choices come with the movie writer
  switch (item) {
    case kSavePhoto:
      BackToLivePicture(program);
      LeaveChoices(program.menus);
      break;
    case kViewPhoto:
      if (program.services.openWithShell) program.services.openWithShell(program.mediaFile.path());
      break;
    case kDeletePhoto: {
      const std::string path = program.mediaFile.path();
      if (!path.empty() && std::remove(path.c_str()) != 0) {
        std::fprintf(stderr, "vizora: cannot delete %s: %s\n", path.c_str(), std::strerror(errno));
      }
      BackToLivePicture(program);
      LeaveChoices(program.menus);
      break;
    }
    default:  // the blank entries keep the choices apart and do nothing
      break;
  }
  return true;
}

bool StopRoutine(Program& program, bool final) {
  switch (EffectiveIndex(program.settings.CaptureMode)) {
    case kModePhoto:
      if (final) {
        program.state = CaptureState::kIdle;
      } else {
        ShowChoices(program, kMenuChoosePhoto);
      }
      break;
    case kModeInterval:
      // Never longer than the worker's stop wait: a worker stuck in a camera call
      // ends by itself later.
      program.series.Stop(program, kWorkerStopWaitMs);
      program.state = CaptureState::kIdle;
      program.series.ReleaseAccumulator();
      break;
    default:
      break;
  }
  CameraController& camera = program.camera;
  // The worker may still hold the camera; then it returns it to the preview's geometry.
  program.series.RefreshGeometryWhenDone();
  if (const CameraController::Guard guard = camera.TryLock(); guard.owns_lock()) camera.RefreshGeometry();
  program.renderer.displayMode = kDisplayLive;
  return true;
}

}  // namespace vizora

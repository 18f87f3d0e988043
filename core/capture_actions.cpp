#include "core/capture_actions.h"

#include <cstdio>
#include <cstring>

#include "app/storage.h"
#include "capture/camera_controller.h"
#include "core/capture_progress.h"
#include "core/capture_state.h"
#include "core/interval_series.h"
#include "core/run_mode.h"
#include "core/settings_table.h"
#include "core/status_message.h"
#include "image/image_buffer.h"
#include "image/preview_renderer.h"
#include "media/jpeg_front_end.h"
#include "osd/menu_tree.h"
#include "platform/tick.h"

namespace vizora {

namespace {

constexpr uint32_t kNoMemoryMs = 1024;

// Set once at start-up, before any key arrives.
CaptureServices services{};

// The items of the photo's "Choose action" menu.
enum PhotoChoice : int32_t { kSavePhoto = 0, kViewPhoto = 1, kDeletePhoto = 3 };

// Every start ends the same way; in the screen-recording mode the window goes out of
// the way so that the screen can be recorded.
void EnterCapturing() {
  if (TrovixMode() && services.minimizeWindow != nullptr) services.minimizeWindow(false);
  Progress().video.startTick = platform::TickCount();
  CurrentCaptureState() = CaptureState::kCapturing;
}

// The choices after a photo (or a paused movie) take over the screen.
void ShowChoices(MenuNumber number) {
  MenuTree& menus = Menus();
  MenuNode& node = menus[number];
  node.parent = menus.current.load();
  node.selected = 0;
  node.editMark = -1;
  menus.current = &node;
  menus.shown = true;
  CurrentCaptureState() = CaptureState::kChoosing;
}

void LeaveChoices() {
  MenuTree& menus = Menus();
  MenuNode* node = menus.current;
  MenuNode* parent = node != nullptr ? node->parent.load() : nullptr;
  menus.current = parent != nullptr ? parent : &menus[kMenuMain];
  menus.shown = false;
}

void BackToLivePicture() {
  Renderer().displayMode = kDisplayLive;
  CurrentCaptureState() = CaptureState::kIdle;
}

void TakePhoto() {
  if (PrepareJpegFromSettings() == 0) return;
  CameraController& camera = Controller();
  camera.snapshotArmed = false;
  if (TrovixMode()) {
    // The screen shot is taken when the user brings the program back.
    EnterCapturing();
    return;
  }
  Progress().video.startTick = platform::TickCount();
  CurrentCaptureState() = CaptureState::kCapturing;
  const bool written = TakeSnapshot();
  camera.RefreshGeometry();  // back to the preview's geometry
  if (!written) {
    camera.snapshotArmed = false;
    CurrentCaptureState() = CaptureState::kIdle;
    return;
  }
  ShowChoices(kMenuChoosePhoto);
}

void StartIntervalSeries() {
  if (PrepareJpegFromSettings() == 0) return;
  if (EffectiveIndex(Settings().Accumulate) > 0) {
    // One delivered frame's bytes, summed in the work image and a plane of high bytes.
    const CaptureGeometry shown = Controller().shown();
    const size_t size = static_cast<size_t>(shown.windowWidth) * static_cast<size_t>(shown.windowHeight) * 2;
    if (size > WorkImage().byteSize() || !AllocateAccumulator(size)) {
      ShowStatusMessage("Not enough memory", Renderer().frameTick, kNoMemoryMs);
      return;
    }
    Renderer().displayMode = kDisplayOverlayOnly;
  }
  if (!StartIntervalWorker()) {
    ReleaseAccumulator();
    Renderer().displayMode = kDisplayLive;
    return;
  }
  EnterCapturing();
}

}  // namespace

void SetCaptureServices(const CaptureServices& newServices) { services = newServices; }

bool TakeSnapshot(uint32_t timeoutMs) {
  CameraController& camera = Controller();
  {
    const CameraController::Guard guard = camera.Lock();
    camera.snapshotEvent.Reset();  // an answer to an earlier request is no answer to this one
    camera.snapshotRequested = true;
    camera.snapshotArmed = false;
    camera.RefreshGeometry();
  }
  // Written means the capture thread answered and cleared its mark; a camera that
  // never armed the snapshot has written nothing either.
  const bool answered = services.waitForSnapshot != nullptr ? services.waitForSnapshot(camera.snapshotEvent, timeoutMs)
                                                            : camera.snapshotEvent.Wait(timeoutMs);
  camera.snapshotRequested = false;
  return answered && !camera.snapshotArmed;
}

bool CaptureAction(int32_t key) {
  if (key != ActiveKeyList().start) return true;
  const CaptureState state = CurrentCaptureState();
  switch (EffectiveIndex(Settings().CaptureMode)) {
    case kModePhoto:
      if (state == CaptureState::kIdle) TakePhoto();
      break;
    case kModeInterval:
      if (state == CaptureState::kIdle) StartIntervalSeries();
      else if (state == CaptureState::kCapturing) StopRoutine(false);
      break;
    default:  // movies and the webcam stream come with their writers
      break;
  }
  return true;
}

bool ChooseAction(int32_t item, bool videoMenu) {
  if (videoMenu) return true;  // the movie's choices come with the movie writer
  switch (item) {
    case kSavePhoto:
      BackToLivePicture();
      LeaveChoices();
      break;
    case kViewPhoto:
      if (services.openWithShell != nullptr) services.openWithShell(MediaFilePath());
      break;
    case kDeletePhoto: {
      const std::string path = MediaFilePath();
      if (!path.empty() && std::remove(path.c_str()) != 0) {
        std::fprintf(stderr, "vizora: cannot delete %s: %s\n", path.c_str(), std::strerror(errno));
      }
      BackToLivePicture();
      LeaveChoices();
      break;
    }
    default:  // the blank entries keep the choices apart and do nothing
      break;
  }
  return true;
}

bool StopRoutine(bool final) {
  switch (EffectiveIndex(Settings().CaptureMode)) {
    case kModePhoto:
      if (final) {
        CurrentCaptureState() = CaptureState::kIdle;
      } else {
        ShowChoices(kMenuChoosePhoto);
      }
      break;
    case kModeInterval:
      // Never longer than the worker's stop wait: a worker stuck in a camera call
      // ends by itself later.
      StopIntervalWorker(kWorkerStopWaitMs);
      CurrentCaptureState() = CaptureState::kIdle;
      ReleaseAccumulator();
      break;
    default:
      break;
  }
  CameraController& camera = Controller();
  // The worker may still hold the camera; then it returns it to the preview's geometry.
  RefreshGeometryWhenWorkerEnds();
  if (const CameraController::Guard guard = camera.TryLock(); guard.owns_lock()) {
    camera.RefreshGeometry();
  }
  Renderer().displayMode = kDisplayLive;
  return true;
}

void PostStopRoutine(bool final) {
  if (services.postStop != nullptr) services.postStop(final);
}

}  // namespace vizora

#include "core/capture_actions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/program.h"
#include "core/webcam_stream.h"
#include "media/avi_writer.h"
#include "platform/tick.h"

namespace vizora {

namespace {

constexpr uint32_t kNoMemoryMs = 1024;
constexpr uint32_t kNoSpaceMs = 2000;

// The items of the two "Choose action" menus.
enum PhotoChoice : int32_t { kSavePhoto = 0, kViewPhoto = 1, kDeletePhoto = 3 };
enum MovieChoice : int32_t { kContinueMovie = 0, kSaveMovie = 1, kViewMovie = 2, kDeleteMovie = 4 };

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

void DeleteMediaFile(Program& program) {
  const std::string path = program.mediaFile.path();
  if (!path.empty() && std::remove(path.c_str()) != 0) {
    std::fprintf(stderr, "vizora: cannot delete %s: %s\n", path.c_str(), std::strerror(errno));
  }
}

void StartMovie(Program& program) {
  MovieRecording& movie = program.movie;
  AviWriter* writer = movie.writer;
  if (writer == nullptr || !movie.nameFile || !PrepareEncoder(program)) return;
  const SettingsTable& settings = program.settings;
  const std::string path = movie.nameFile();
  const uint32_t free = movie.freeSpace ? movie.freeSpace() : std::numeric_limits<uint32_t>::max();
  if (free < kMovieSpaceReserve) {
    ShowStatusMessage(program.status, "Not enough memory(<3mb)", program.renderer.frameTick, kNoSpaceMs);
    return;
  }
  movie.allowedBytes = free - kMovieSpaceReserve;
  // Also makes the sound ring anew when the interval has changed since the last movie.
  writer->SetFrameInterval(static_cast<uint32_t>(Value(settings.MaxFps)));
  // The encoder turns the frames; the movie holds them as turned.
  const JpegSettings& coded = program.jpeg.settings;
  const bool turned = coded.orientation == 1 || coded.orientation == 3;
  const int32_t width = turned ? coded.height : coded.width;
  const int32_t height = turned ? coded.width : coded.height;
  if (!writer->Open(path, width, height, Value(settings.VideoSound) == 1)) return;
  writer->DiscardSoundBeforeStart();
  ++movie.run;
  EnterCapturing(program);  // the start time is taken after the sound has been emptied
}

void ChooseForMovie(Program& program, int32_t item) {
  AviWriter* writer = program.movie.writer;
  if (writer == nullptr) return;
  switch (item) {
    case kContinueMovie:
      // A file closed by "View in Album" cannot go on.
      if (!writer->isOpen()) break;
      writer->RestartTimeBase();  // the pause adds no repeated frames
      ++program.movie.run;
      program.progress.video.startTick = platform::TickCount();
      program.state = CaptureState::kCapturing;
      LeaveChoices(program.menus);
      break;
    case kSaveMovie:
      writer->Close();
      program.state = CaptureState::kIdle;
      LeaveChoices(program.menus);
      break;
    case kViewMovie:
      writer->Close();
      if (program.services.openWithShell) program.services.openWithShell(program.mediaFile.path());
      break;
    case kDeleteMovie:
      writer->Close();
      DeleteMediaFile(program);
      program.state = CaptureState::kIdle;
      LeaveChoices(program.menus);
      break;
    default:  // the blank entry
      break;
  }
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
    case kModeVideo:
      if (state == CaptureState::kIdle) StartMovie(program);
      else if (state == CaptureState::kCapturing) ShowChoices(program, kMenuChooseVideo);  // pause
      break;
    case kModeWebcam:
      if (state == CaptureState::kIdle) {
        if (PrepareEncoder(program) && StartWebcamStream(program)) EnterCapturing(program);
      } else if (state == CaptureState::kCapturing) {
        StopWebcamStream(program);
      }
      break;
    default:
      break;
  }
  return true;
}

bool ChooseAction(Program& program, int32_t item, bool videoMenu) {
  if (videoMenu) {
    ChooseForMovie(program, item);
    return true;
  }
  switch (item) {
    case kSavePhoto:
      BackToLivePicture(program);
      LeaveChoices(program.menus);
      break;
    case kViewPhoto:
      if (program.services.openWithShell) program.services.openWithShell(program.mediaFile.path());
      break;
    case kDeletePhoto:
      DeleteMediaFile(program);
      BackToLivePicture(program);
      LeaveChoices(program.menus);
      break;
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
  if (const CameraController::Guard guard = camera.TryLock(); guard.owns_lock()) camera.ResumePreview();
  program.renderer.displayMode = kDisplayLive;
  return true;
}

}  // namespace vizora

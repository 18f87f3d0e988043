#pragma once
// Everything the control core works on, built once by start-up and handed down by
// reference: the choices and state of the program, the camera, the three pictures,
// the menus and the text they are drawn in, the JPEG front end and the photo writer,
// the frame pipeline's state, the interval series and the webcam stream. A test builds
// its own.
//
// Threads: the user-interface thread handles keys, taps and the capture actions; the
// camera source's capture thread renders and consumes frames; the interval worker
// asks for shots. What each may touch is said beside each member's type.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "capture/camera_controller.h"
#include "core/interval_series.h"
#include "core/model/capture_progress.h"
#include "core/model/capture_state.h"
#include "core/model/device_profile.h"
#include "core/model/media_file.h"
#include "core/model/settings_table.h"
#include "core/model/status_message.h"
#include "core/movie_recording.h"
#include "core/preview_renderer.h"
#include "core/webcam_stream.h"
#include "image/image_buffer.h"
#include "media/jpeg_front_end.h"
#include "media/photo_file.h"
#include "osd/menu_tree.h"
#include "osd/status_overlay.h"
#include "osd/text_context.h"
#include "platform/event.h"

namespace vizora {

// What the control core asks of the application around it. Each may be empty; then
// nothing happens (tests leave out what they do not look at).
struct ProgramServices {
  // Leaves full screen and minimises; closeCamera: the camera closes in the background.
  std::function<void(bool closeCamera)> minimizeWindow;
  std::function<void(int32_t value)> applyBacklight;
  // "Edit Config.txt": creates the file when it is missing and opens it in an editor.
  std::function<void()> editConfigFile;
  // The Action key with the menu hidden, or any key while capturing; the result is
  // the key handler's (false ends the program). A program starts with its own
  // capture actions here.
  std::function<bool(int32_t key)> captureAction;
  // Action on an item of a "Choose action" menu: its index, and which menu.
  std::function<bool(int32_t item, bool videoMenu)> chooseAction;
  // Opens a file with the desktop's program for it; true when that was started.
  std::function<bool(const std::string& path)> openWithShell;
  // From any thread: a key for the user-interface thread, handled as if pressed.
  std::function<void(int32_t key)> postKey;
  // From any thread: the stop routine, on the user-interface thread (final: the series failed).
  std::function<void(bool final)> postStop;
  // Keeps the screen awake while recording (capture thread).
  std::function<void()> resetIdleTimer;
  // Every delivered frame, after it is put in order (capture thread; diagnostics).
  std::function<void(const CaptureFrame& frame, uint32_t tick)> frameDelivered;
  // Waits for the capture thread's answer to a snapshot request; true when it came
  // within the time. Empty: the event's own wait (tests put a clock of their own here).
  std::function<bool(platform::Event& answered, uint32_t timeoutMs)> waitForSnapshot;
};

struct Program {
  explicit Program(bool screenRecordingMode = false);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Command line "1": frames come from the screen instead of the camera.
  const bool screenRecording;

  // The model. Settings and state are atomic fields: the user-interface thread
  // changes them while the capture thread reads them.
  SettingsTable settings;
  DeviceProfile device;  // filled at start-up, then only read
  std::atomic<CaptureState> state{CaptureState::kIdle};
  CaptureProgress progress;
  StatusMessage status;
  MediaFile mediaFile;

  // The three pictures: the live view, the frozen photo, and the encoders' output
  // (sized for the largest photo). Sized at start-up, before frames flow.
  ImageBuffer preview;
  ImageBuffer still;
  ImageBuffer work;

  CameraController camera{settings, device};

  // Drawn on the capture thread under the renderer's overlay lock.
  MenuTree menus;
  TextContext text;
  BlinkClock blink;

  JpegFrontEnd jpeg;
  PhotoWriter photos{&settings, &jpeg, {}, nullptr};
  MovieRecording movie;

  RendererState renderer;
  IntervalSeries series;
  // Its sender thread reads the work image; declared after it, so it ends first.
  WebcamStream webcam;
  ProgramServices services;
};

}  // namespace vizora

#include "app/application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/activation.h"
#include "app/camera_presence.h"
#include "app/config_file.h"
#include "app/device_detection.h"
#include "app/encoder_binding.h"
#include "app/frame_dump.h"
#include "app/settings_store.h"
#include "app/storage.h"
#include "app/unfinished_movies.h"
#include "capture/dsc_backend.h"
#include "capture/lcd_plane_reader.h"
#include "capture/lcm_backend.h"
#include "capture/oem_library_backend.h"
#include "capture/screen_backend.h"
#include "core/capture_actions.h"
#include "core/key_handler.h"
#include "core/program.h"
#include "media/avi_writer.h"
#include "media/builtin_encoder.h"
#include "media/shutter_click.h"
#include "platform/display.h"
#include "platform/quit_signals.h"
#include "platform/simulated_camera_drivers.h"
#include "platform/single_instance.h"
#include "platform/sound_player.h"
#include "platform/sound_recorder.h"

namespace vizora {

namespace {

// The stop routine's message, posted by the interval worker; the low bit is "final".
constexpr intptr_t kStopMessage = 0x8000;
// Long enough to be read while the first frames arrive, also in a slow start.
constexpr uint32_t kRepairedMessageMs = 4000;

// What start-up builds around the program: the window, the libraries it binds, the
// storage list and Config.txt, the built-in encoder, the shutter click, the movie
// writer with its microphone and the diagnostic frame dump. Everything lives as
// long as RunApplication.
struct Desktop {
  explicit Desktop(bool screenRecording)
      : movieWriter(movieSound, &program.progress.video), program(screenRecording), window(program, display) {}

  platform::Display display;
  OemCameraLibrary cameraLibrary;
  EncoderLibrary encoderLibrary;
  std::unique_ptr<LcdPlaneReader> planeReader;
  BuiltinJpegEncoder builtinEncoder;
  platform::SoundPlayer shutter;
  StorageList storage;
  ConfigValues config;
  FrameDump frameDump{std::getenv("VIZORA_DUMP_FRAMES") != nullptr ? std::getenv("VIZORA_DUMP_FRAMES") : ""};
  // Where this mode keeps its settings.
  const char* productKey = "Vizora";
  // Before the program, whose capture thread writes the movie: they go after it.
  platform::SoundRecorder microphone;
  SoundCapture movieSound{microphone};
  AviWriter movieWriter;
  // Last: the camera, the series and the pipeline that use the above go first.
  Program program;
  ProgramWindow window;
  CameraPresence cameras{program};
};

const CaptureBackend* CameraSourceFor(const Desktop& desktop) {
  const DeviceProfile& device = desktop.program.device;
  if (desktop.program.screenRecording) return &ScreenBackendTable();
  switch (TraitsOfModel(device.modelCode).camera) {
    case CameraSource::kScreen: return &ScreenBackendTable();
    case CameraSource::kOemLibrary: return &desktop.cameraLibrary.backend;
    case CameraSource::kLcmDriver: return &LcmBackendTable();
    case CameraSource::kDscDriver: return &DscBackendTable();
  }
  return nullptr;
}

void PostToLoop(const platform::EventPoster& poster, platform::InputEvent event) { poster.Post(event); }

// What the control core asks of the window and the desktop around it.
void ConnectServices(Desktop& desktop) {
  Program& program = desktop.program;
  ProgramWindow& window = desktop.window;
  const platform::EventPoster poster = desktop.display.Poster();
  ProgramServices& services = program.services;
  services.minimizeWindow = [&window](bool closeCamera) { MinimizeWindow(window, closeCamera); };
  services.applyBacklight = [&window](int32_t value) { ApplyBacklight(window.backlight, value); };
  // "Edit Config.txt": the file lives in the user's configuration folder, made from a
  // template the first time, and opens in the desktop's editor.
  services.editConfigFile = [&window] {
    const std::string path = ConfigFilePath();
    if (EnsureConfigFile(path)) OpenWithShell(window, path);
  };
  services.openWithShell = [&window](const std::string& path) { return OpenWithShell(window, path); };
  services.postKey = [poster](int32_t key) {
    platform::InputEvent event{platform::InputEvent::Kind::kKey};
    event.key = key;
    PostToLoop(poster, event);
  };
  services.postStop = [poster](bool final) {
    platform::InputEvent event{platform::InputEvent::Kind::kPosted};
    event.param = kStopMessage | (final ? 1 : 0);
    PostToLoop(poster, event);
  };
  services.resetIdleTimer = [&display = desktop.display] { display.ResetIdleTimer(); };
  if (desktop.frameDump.enabled()) {
    services.frameDelivered = [&dump = desktop.frameDump](const CaptureFrame& frame, uint32_t tick) {
      dump.Offer(frame, tick);
    };
  }
  program.photos.nameFile = [&program, &storage = desktop.storage] {
    return MakeMediaFileName(program.settings, storage, program.progress.interval.shotsTaken, program.mediaFile);
  };
  program.photos.shutter = &desktop.shutter;
  MovieRecording& movie = program.movie;
  movie.writer = &desktop.movieWriter;
  movie.nameFile = [&program, &storage = desktop.storage] {
    return MakeMediaFileName(program.settings, storage, 0, program.mediaFile);
  };
  movie.freeSpace = [&settings = program.settings, &storage = desktop.storage] { return FreeSpace(settings, storage); };
}

// The encoder and the work image that receives its streams, sized for the largest
// photo's worst case.
void PrepareEncoder(Desktop& desktop, EncoderChoice choice) {
  Program& program = desktop.program;
  if (choice == EncoderChoice::kBuiltin) {
    CreateBuiltinEncoder(desktop.builtinEncoder);
    program.jpeg.settings.builtin = &desktop.builtinEncoder;
  } else {
    program.jpeg.factory = desktop.encoderLibrary.factory;
  }
  const DeviceProfile& device = program.device;
  const int32_t width = device.largestPhoto.width;
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  const size_t bytes = std::max(rowBytes * static_cast<size_t>(device.largestPhoto.height),
                                BuiltinStreamCapacity(width, device.largestPhoto.height));
  program.work.Resize(width, static_cast<int32_t>((bytes + rowBytes - 1) / rowBytes));
}

void PrepareRunTimeSettings(Program& program) {
  SettingsTable& settings = program.settings;
  const DeviceProfile& device = program.device;
  SetDeviceDefaults(settings, device.defaultPixelOrder, device.defaultRotation, device.defaultOrientation);
  SetScreenLists(settings, device.pxa27x);
  if (program.screenRecording) SetScreenRecordingDefaults(settings);
}

// The camera module follows cameras as they come and go; a maker's library does not.
void ConnectCameras(Desktop& desktop, const CaptureBackend* source) {
  OemCameraLibrary& library = desktop.cameraLibrary;
  if (desktop.program.screenRecording || source != &library.backend) return;
  const platform::EventPoster poster = desktop.display.Poster();
  desktop.cameras.Connect({&library.backend, &ScreenBackendTable(), library.extension, desktop.config.cameraPath,
                           [poster](bool arrived) {
                             platform::InputEvent event{platform::InputEvent::Kind::kPosted};
                             event.param = kCameraPlugMessage | (arrived ? 1 : 0);
                             PostToLoop(poster, event);
                           }});
  desktop.window.reopenCamera = [&cameras = desktop.cameras] { cameras.Reopen(); };
}

void ExitSequence(Desktop& desktop) {
  Program& program = desktop.program;
  desktop.cameras.Stop();
  program.series.Join();
  RestoreBacklight(desktop.window.backlight);
  program.camera.CloseCamera();
  // Leaving saves a movie that is recording or paused, as "Save movie" does.
  desktop.movieWriter.Close();
  platform::UnregisterSimulatedCameraDrivers();
  SetFrameReceiver(nullptr);
  SetUpScreenSource({});
  desktop.shutter.Close();
  SaveSettings(program.settings, desktop.productKey);
  program.renderer.screen = nullptr;
  desktop.display.Close();
  ReleaseJpeg(program.jpeg);
}

bool RunMessageLoop(Desktop& desktop) {
  Program& program = desktop.program;
  ProgramWindow& window = desktop.window;
  CameraPresence& cameras = desktop.cameras;
  platform::InputEvent event;
  for (;;) {
    // While a busy camera is waited for, the loop wakes to ask it again.
    if (!desktop.display.NextEvent(event, cameras.RetryDelay())) {
      cameras.Retry();
      continue;
    }
    switch (event.kind) {
      case platform::InputEvent::Kind::kQuit:
        return true;
      case platform::InputEvent::Kind::kDeactivate:
        Deactivate(window);
        break;
      case platform::InputEvent::Kind::kActivate:
        Reactivate(window);
        break;
      case platform::InputEvent::Kind::kBringForward:
        desktop.display.BringToFront();
        Reactivate(window);
        break;
      case platform::InputEvent::Kind::kKey:
        if (!HandleKey(program, event.key)) return true;
        break;
      case platform::InputEvent::Kind::kTap:
        if (!HandleTap(program, event.x, event.y, program.preview.width(), program.preview.height())) return true;
        break;
      case platform::InputEvent::Kind::kPosted:
        if (event.param == kOpenerFailedMessage) OpenerFailed(window);
        if ((event.param & ~intptr_t{1}) == kCameraPlugMessage) cameras.OnPlug((event.param & 1) != 0);
        if ((event.param & ~intptr_t{1}) == kStopMessage && program.state != CaptureState::kIdle &&
            !StopRoutine(program, (event.param & 1) != 0)) {
          return true;
        }
        break;
    }
  }
}

}  // namespace

int RunApplication(const CommandLine& commandLine) {
  Desktop desktop(commandLine.screenRecording);
  Program& program = desktop.program;
  platform::Display& display = desktop.display;

  // One Vizora per user: a second start brings the running one forward and ends.
  platform::SingleInstance instance;
  const platform::EventPoster poster = display.Poster();
  const auto claim = instance.Claim([poster] { poster.Post({platform::InputEvent::Kind::kBringForward}); });
  if (claim == platform::SingleInstance::Outcome::kOtherBroughtForward) return 0;
  // Taken before the window's libraries start, which would otherwise take them.
  const platform::QuitSignals quitSignals([poster] { poster.Post({platform::InputEvent::Kind::kQuit}); });

  DeviceProfile& device = program.device;
  DetectDevice(device, GatherDeviceFacts(desktop.cameraLibrary));
  // This system has no camera drivers of its own: the devices of the handhelds whose
  // cameras are reached through drivers are simulated, speaking the drivers' protocols.
  platform::RegisterSimulatedCameraDrivers();
  // The display controller's planes are read only on the processor that has them.
  if (device.pxa27x && device.lcdPlaneReader == nullptr) {
    desktop.planeReader.reset(CreateLcdPlaneReader());
    device.lcdPlaneReader = desktop.planeReader.get();
  }
  SetUpScreenSource({&program.settings, program.screenRecording, device.lcdPlaneReader});
  const EncoderChoice encoder = ChooseEncoder(device);
  // Without its encoder or its window Vizora cannot run: the cause is printed, and the
  // exit code tells a desktop or a script that it did not start.
  if (encoder == EncoderChoice::kLibrary && !BindEncoderLibrary(desktop.encoderLibrary)) return 1;
  desktop.productKey = ProductKey(program.screenRecording);
  SaveBacklight(desktop.window.backlight, &display);

  platform::DisplayOptions options;
  options.screen = commandLine.screen;
  options.orientation = device.defaultOrientation;
  options.fullscreen = commandLine.fullscreen;
  if (!display.Open(options)) return 1;
  SetDefaultKeyLists(program.renderer, platform::Display::DefaultKeys(platform::KeyListKind::kPortrait),
                     platform::Display::DefaultKeys(platform::KeyListKind::kLandscape));
  const platform::DisplayProperties properties = display.Properties();
  DescribeScreen(device.screen, properties.width, properties.height, properties.xPitch, properties.yPitch,
                 properties.bitsPerPixel, properties.format);
  program.renderer.screen = &display;
  desktop.shutter.Open(ShutterClickWav());
  ConfigValues& config = desktop.config;
  ReadConfigFile(config, ConfigFilePath());
  SetWebcamHostLabel(program.settings, config.webcamHost.data());
  SetFullScreen(desktop.window, true);
  OwnScreen(desktop.window, true);

  CameraController& controller = program.camera;
  const FrameSize recorded = program.screenRecording ? RecordedScreenSize() : FrameSize{0, 0};
  const CaptureBackend* source = CameraSourceFor(desktop);
  controller.SetUp({source, RenderFrame, program.screenRecording, {recorded.width, recorded.height},
                    config.captureWindow, [&program] { WriteScreen(program, nullptr); },
                    &program.renderer.overlayLock,
                    [&cameras = desktop.cameras](const CaptureBackend& started) { cameras.BeforeStart(started); }});
  ConnectCameras(desktop, source);

  PrepareRunTimeSettings(program);
  ScanStorage(desktop.storage, program.settings);
  const bool moviesRepaired = RepairUnfinishedMovies(desktop.storage) > 0;
  MenuTree& menus = program.menus;
  BuildMenus(menus, program.settings, device, program.screenRecording);
  LoadSettings(program.settings, desktop.productKey);
  BindModeMenus(menus);
  menus.current = &menus[kMenuMain];
  menus.shown = false;
  ApplyBacklight(desktop.window.backlight, Value(program.settings.Backlight));
  program.state = CaptureState::kIdle;
  program.renderer.displayMode = kDisplayLive;
  ConnectServices(desktop);

  // Text is drawn twice as large on screens that are at least 480 pixels wide.
  LoadFont(program.text, FontStripBitmap());
  program.text.doubleSize = device.screen.cxPixels >= 480;

  ImageBuffer& preview = program.preview;
  preview.Resize(device.screen.cxPixels, device.screen.cyPixels);
  ApplyOrientation(program);
  if (preview.pixels() != nullptr) std::memset(preview.pixels(), 0, preview.byteSize());
  DrawOverlayAndShow(program);
  program.still.Resize(device.screen.cxPixels, device.screen.cyPixels);
  PrepareEncoder(desktop, encoder);

  SetFrameReceiver(&program);
  // Without a camera the test picture runs and says so; only when nothing at all can
  // run does the program end here.
  if (desktop.cameras.Start()) {
    if (moviesRepaired) ShowStatusMessageWhenDrawn(program.status, "Movie repaired", kRepairedMessageMs);
    RunMessageLoop(desktop);
  }
  ExitSequence(desktop);
  device.lcdPlaneReader = nullptr;
  return 0;
}

}  // namespace vizora

#include "app/application.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/activation.h"
#include "app/backlight.h"
#include "app/config_file.h"
#include "app/device_profile.h"
#include "app/frame_dump.h"
#include "app/encoder_binding.h"
#include "app/settings_store.h"
#include "app/storage.h"
#include "capture/camera_controller.h"
#include "capture/lcd_plane_reader.h"
#include "capture/oem_library_backend.h"
#include "capture/screen_backend.h"
#include "core/capture_actions.h"
#include "core/capture_state.h"
#include "core/frame_consumer.h"
#include "core/interval_series.h"
#include "core/key_handler.h"
#include "core/run_mode.h"
#include "core/settings_table.h"
#include "image/image_buffer.h"
#include "image/preview_renderer.h"
#include "media/builtin_encoder.h"
#include "media/jpeg_front_end.h"
#include "media/photo_file.h"
#include "media/shutter_click.h"
#include "osd/menu_tree.h"
#include "osd/status_overlay.h"
#include "osd/text_context.h"
#include "platform/display.h"
#include "platform/single_instance.h"

namespace vizora {

namespace {

platform::Display display;

ActivationState window;

// Where this mode keeps its settings, chosen once at start-up.
const char* productKey = "Vizora";

const CaptureBackend* CameraSourceFor(const DeviceProfile& device) {
  if (TrovixMode()) return &ScreenBackendTable();
  switch (TraitsOfModel(device.modelCode).camera) {
    case CameraSource::kScreen: return &ScreenBackendTable();
    case CameraSource::kOemLibrary: return &OemLibraryBackend().backend;
    case CameraSource::kLcmDriver:
    case CameraSource::kDscDriver: break;
  }
  std::fprintf(stderr, "vizora: no driver for the camera of device model %d on this system\n", device.modelCode);
  return nullptr;
}

FrameDump frameDump{std::getenv("VIZORA_DUMP_FRAMES") != nullptr ? std::getenv("VIZORA_DUMP_FRAMES") : ""};

void ClearScreen() { WriteScreen(nullptr); }

// The stop routine's message, posted by the interval worker; the low bit is "final".
constexpr intptr_t kStopMessage = 0x8000;

BuiltinJpegEncoder builtinEncoder;

int32_t ConsumeFrameForCapture(uint8_t* /*frame*/) {
  CaptureFrame& frame = SharedCaptureFrame();
  frameDump.Offer(frame, Renderer().frameTick);
  return ConsumeFrame(frame);
}

void PostStop(bool final) {
  platform::InputEvent event{platform::InputEvent::Kind::kPosted};
  event.param = kStopMessage | (final ? 1 : 0);
  display.Post(event);
}

bool OpenFileWithShell(const std::string& path) { return OpenWithShell(display, path); }

// The encoder and the work image that receives its streams, sized for the largest
// photo's worst case.
void PrepareEncoder(const DeviceProfile& device, EncoderChoice choice) {
  SetPhotoFileNamer(MakeMediaFileName);
  if (choice == EncoderChoice::kBuiltin) {
    CreateBuiltinEncoder(builtinEncoder);
    Jpeg().builtin = &builtinEncoder;
  } else {
    SetJpegFactory(ExternalEncoder().factory);
  }
  const int32_t width = device.largestPhoto.width;
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  const size_t bytes = std::max(rowBytes * static_cast<size_t>(device.largestPhoto.height),
                                BuiltinStreamCapacity(width, device.largestPhoto.height));
  WorkImage().Resize(width, static_cast<int32_t>((bytes + rowBytes - 1) / rowBytes));
}
void ResetIdleTimer() { display.ResetIdleTimer(); }

void PostKeyToLoop(int32_t key) {
  platform::InputEvent event{platform::InputEvent::Kind::kKey};
  event.key = key;
  display.Post(event);
}

void MinimizeForKey(bool closeCamera) { MinimizeWindow(window, display, Controller(), closeCamera); }

// "Edit Config.txt": the file lives in the user's configuration folder, made from a
// template the first time, and opens in the desktop's editor.
void EditConfigFile() {
  const std::string path = ConfigFilePath();
  if (EnsureConfigFile(path)) OpenWithShell(display, path);
}

void PrepareRunTimeSettings(const DeviceProfile& device) {
  SettingsTable& settings = Settings();
  SetDeviceDefaults(settings, device.defaultPixelOrder, device.defaultRotation, device.defaultOrientation);
  SetScreenLists(settings, device.pxa27x);
  if (TrovixMode()) SetScreenRecordingDefaults(settings);
}

void ExitSequence() {
  JoinIntervalWorker();
  RestoreBacklight();
  Controller().CloseCamera();
  ShutterClickPlayer().Close();
  SaveSettings(Settings(), productKey);
  SetScreenTarget(nullptr);
  display.Close();
  PreviewImage().Release();
  StillImage().Release();
  WorkImage().Release();
  ReleaseJpeg();
}

bool RunMessageLoop() {
  platform::InputEvent event;
  while (display.NextEvent(event)) {
    switch (event.kind) {
      case platform::InputEvent::Kind::kQuit:
        return true;
      case platform::InputEvent::Kind::kDeactivate:
        Deactivate(window, display, Controller());
        break;
      case platform::InputEvent::Kind::kActivate:
        Reactivate(window, display, Controller());
        break;
      case platform::InputEvent::Kind::kBringForward:
        display.BringToFront();
        Reactivate(window, display, Controller());
        break;
      case platform::InputEvent::Kind::kKey:
        if (!HandleKey(event.key)) return true;
        break;
      case platform::InputEvent::Kind::kTap: {
        const ImageBuffer& preview = PreviewImage();
        if (!HandleTap(event.x, event.y, preview.width(), preview.height())) return true;
        break;
      }
      case platform::InputEvent::Kind::kPosted:
        if (event.param == kOpenerFailedMessage) OpenerFailed(display);
        if ((event.param & ~intptr_t{1}) == kStopMessage && CurrentCaptureState() != CaptureState::kIdle &&
            !StopRoutine((event.param & 1) != 0)) {
          return true;
        }
        break;
    }
  }
  return true;
}

}  // namespace

int RunApplication(const CommandLine& commandLine) {
  SetTrovixMode(commandLine.screenRecording);

  // One Vizora per user: a second start brings the running one forward and ends.
  platform::SingleInstance instance;
  const auto claim = instance.Claim([] { display.Post({platform::InputEvent::Kind::kBringForward}); });
  if (claim == platform::SingleInstance::Outcome::kOtherBroughtForward) return 0;

  DeviceProfile& device = Device();
  DetectDevice(device, GatherDeviceFacts());
  // The display controller's planes are read only on the processor that has them.
  std::unique_ptr<LcdPlaneReader> planeReader;
  if (device.pxa27x && device.lcdPlaneReader == nullptr) {
    planeReader.reset(CreateLcdPlaneReader());
    device.lcdPlaneReader = planeReader.get();
  }
  SetScreenPlaneReader(device.lcdPlaneReader);
  const EncoderChoice encoder = ChooseEncoder(device);
  if (encoder == EncoderChoice::kLibrary && !BindEncoderLibrary(ExternalEncoder())) return 0;
  productKey = ProductKey(TrovixMode());
  SaveBacklight(&display);

  platform::DisplayOptions options;
  options.screen = commandLine.screen;
  options.orientation = device.defaultOrientation;
  options.fullscreen = commandLine.fullscreen;
  if (!display.Open(options)) return 0;
  SetDefaultKeyLists(platform::Display::DefaultKeys(platform::KeyListKind::kPortrait),
                     platform::Display::DefaultKeys(platform::KeyListKind::kLandscape));
  const platform::DisplayProperties properties = display.Properties();
  DescribeScreen(device.screen, properties.width, properties.height, properties.xPitch, properties.yPitch,
                 properties.bitsPerPixel, properties.format);
  SetScreenTarget(&display);
  ShutterClickPlayer().Open(ShutterClickWav());
  ConfigValues& config = Config();
  ReadConfigFile(config, ConfigFilePath());
  SetWebcamHostLabel(Settings(), config.webcamHost.data());
  SetFullScreen(display, true);
  OwnScreen(true);

  CameraController& controller = Controller();
  const FrameSize recorded = TrovixMode() ? RecordedScreenSize() : FrameSize{0, 0};
  controller.SetUp({CameraSourceFor(device), RenderFrame, TrovixMode(), {recorded.width, recorded.height},
                    config.captureWindow, ClearScreen, &Renderer().overlayLock});

  PrepareRunTimeSettings(device);
  ScanStorage();
  MenuTree& menus = Menus();
  BuildMenus(menus, device, TrovixMode());
  LoadSettings(Settings(), productKey);
  BindModeMenus(menus);
  menus.current = &menus[kMenuMain];
  menus.shown = false;
  ApplyBacklight(Value(Settings().Backlight));
  CurrentCaptureState() = CaptureState::kIdle;
  Renderer().displayMode = kDisplayLive;
  SetKeyHandlerServices({MinimizeForKey, ApplyBacklight, EditConfigFile, CaptureAction, ChooseAction, PostKeyToLoop});
  SetCaptureServices({MinimizeForKey, OpenFileWithShell, PostStop});

  // Text is drawn twice as large on screens that are at least 480 pixels wide.
  TextContext& text = Text();
  LoadFont(text, FontStripBitmap());
  text.doubleSize = device.screen.cxPixels >= 480;
  SetRendererHooks({DrawOverlay, ConsumeFrameForCapture, ResetIdleTimer, SetPreviewTextArea});

  ImageBuffer& preview = PreviewImage();
  preview.Resize(device.screen.cxPixels, device.screen.cyPixels);
  ApplyOrientation();
  if (preview.pixels() != nullptr) std::memset(preview.pixels(), 0, preview.byteSize());
  DrawOverlayAndShow();
  StillImage().Resize(device.screen.cxPixels, device.screen.cyPixels);
  PrepareEncoder(device, encoder);

  if (controller.OpenCamera() == 0) {
    std::fprintf(stderr, "vizora: cannot open the camera\n");
  } else {
    controller.RefreshGeometry();
    if (controller.StartCapture() == 0) {
      std::fprintf(stderr, "vizora: cannot start capturing\n");
    } else {
      RunMessageLoop();
    }
  }
  ExitSequence();
  SetScreenPlaneReader(nullptr);
  device.lcdPlaneReader = nullptr;
  return 0;
}

}  // namespace vizora

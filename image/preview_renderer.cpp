/*
 * Takes each camera frame from arrival to the screen and on to the capture actions. RenderFrame
 * records the mode, state and tick, crops and reorders the frame memory in place, converts it into
 * the shared preview picture and has the overlay drawn and the result written out; the consume
 * hook then gets the same memory, shown or not. RendererState carries the switches and snapshots
 * between calls, and its overlay lock keeps drawing apart from orientation changes. Hooks, screen
 * target and default key lists are set from outside, the key lists before ApplyOrientation copies
 * one.
 */
#include "image/preview_renderer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "capture/camera_controller.h"
#include "core/capture_state.h"
#include "core/run_mode.h"
#include "core/settings_table.h"
#include "image/frame.h"
#include "image/preview_conversion.h"
#include "platform/display.h"
#include "platform/tick.h"

namespace vizora {

namespace {

constexpr uint32_t kKeepAliveMs = 8192;

RendererHooks hooks{};
// Readers load this once into a local, so the null test and the use see the same pointer.
std::atomic<platform::Display*> screen{nullptr};
platform::KeyList portraitKeys{};
platform::KeyList landscapeKeys{};
platform::KeyList activeKeys{};

void ShowPreviewWithOverlay() {
  std::unique_lock lock(Renderer().overlayLock, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another thread is drawing: skip this one
  if (hooks.drawOverlay != nullptr) hooks.drawOverlay(PreviewImage());
  WriteScreen(PreviewImage().pixels());
}

}  // namespace

void CropFrameInPlace(CaptureFrame& frame, const Rect& crop, uint32_t byteCount) {
  const size_t bytesPerPixel = frame.format == kRgb24 ? 3 : 2;
  const size_t rowLength = frame.width * bytesPerPixel;
  // Negative values must go before the casts to size_t, which would turn them into huge numbers.
  if (crop.left < 0 || crop.top < 0 || crop.width < 0 || crop.height < 0) return;
  const auto left = static_cast<size_t>(crop.left);
  const auto top = static_cast<size_t>(crop.top);
  const auto width = static_cast<size_t>(crop.width);
  const auto height = static_cast<size_t>(crop.height);
  // With 2-byte pixels, a 640-wide frame and a 320x240 crop at (80, 60), the first row is read
  // from byte 60·1280 + 160 = 76960, and the frame memory must hold (60 + 240)·1280 = 384000
  // bytes.
  if (left + width > frame.width || top + height > frame.height || (top + height) * rowLength > byteCount) return;
  uint8_t* target = frame.data;
  for (size_t row = 0; row < height; ++row) {
    // Rows move towards the start, so a row never overwrites one still to be read.
    std::memmove(target, frame.data + (top + row) * rowLength + left * bytesPerPixel, width * bytesPerPixel);
    target += width * bytesPerPixel;
  }
  frame.width = static_cast<uint32_t>(width);
  frame.height = static_cast<uint32_t>(height);
}

// Bytes 0 1 2 3 become 2 3 0 1, so a second pass restores them. A tail shorter than four bytes
// stays as it is.
void ExchangeWordHalves(uint8_t* data, size_t byteCount) {
  for (size_t i = 0; i + 4 <= byteCount; i += 4) {
    std::swap(data[i], data[i + 2]);
    std::swap(data[i + 1], data[i + 3]);
  }
}

RendererState& Renderer() {
  static RendererState state;
  return state;
}

void SetRendererHooks(const RendererHooks& newHooks) { hooks = newHooks; }
void SetScreenTarget(platform::Display* display) { screen = display; }

void WriteScreen(const uint16_t* pixels) {
  if (!Renderer().screenOwned) return;
  platform::Display* display = screen;
  if (display == nullptr) return;
  // The window shows what was drawn when the drawing ends, so every write goes through
  // BeginDraw/EndDraw rather than a remembered frame-buffer pointer.
  uint16_t* frameBuffer = display->BeginDraw();
  if (frameBuffer == nullptr) return;
  const platform::DisplayProperties properties = display->Properties();
  const size_t bytes = static_cast<size_t>(properties.width) * static_cast<size_t>(properties.height) * 2;
  // The size test measures the preview picture whatever pointer is passed, so pass its own pixels
  // or null. A preview smaller than the screen gives black instead of a read past its end.
  if (pixels != nullptr && PreviewImage().byteSize() >= bytes) {
    std::memcpy(frameBuffer, pixels, bytes);
  } else {
    std::memset(frameBuffer, 0, bytes);
  }
  display->EndDraw();
}

void DrawOverlayAndShow() { ShowPreviewWithOverlay(); }

int32_t RenderFrame(uint8_t* data, uint32_t byteCount, int32_t* /*unused*/) {
  RendererState& state = Renderer();
  SettingsTable& settings = Settings();
  CameraController& controller = Controller();
  const CaptureBackend* backend = controller.backend();

  if (controller.snapshotArmed && Value(settings.Flashlight) != 0 && backend != nullptr &&
      backend->FlashLight != nullptr) {
    backend->FlashLight(4);
  }
  const int32_t mode = EffectiveIndex(settings.CaptureMode);
  state.modeSnapshot = mode;
  const auto captureState = static_cast<int32_t>(CurrentCaptureState().load());
  // Compare before the snapshot is overwritten on the next line; stateChanged is then true only
  // for the first frame in a new state.
  state.stateChanged = captureState != state.stateSnapshot;
  state.stateSnapshot = captureState;

  const uint32_t now = platform::TickCount();
  state.frameTick = now;
  CaptureFrame& frame = SharedCaptureFrame();
  frame.data = data;

  // After a reset at tick 1000 the next comes once the tick exceeds 9192. The first comparison
  // catches the 32-bit tick wrapping round to small values.
  if (captureState == static_cast<int32_t>(CaptureState::kCapturing) &&
      (now < state.lastKeepAliveTick || now - state.lastKeepAliveTick > kKeepAliveMs)) {
    if (hooks.resetIdleTimer != nullptr) hooks.resetIdleTimer();
    state.lastKeepAliveTick = now;
  }

  // Cropping comes first because it shrinks the frame's size, from which the byte exchange below
  // takes its length.
  if (const std::optional<Rect> crop = controller.CaptureWindowCrop()) CropFrameInPlace(frame, *crop, byteCount);
  if (TrovixMode()) state.displayMode = kDisplayOverlayOnly;
  // Every frame is put in order, also the ones not shown: a movie recorded in the
  // background or an averaged series is written from them.
  if (Value(settings.PixelOrder) == 1) {
    const size_t frameBytes = FrameByteSize(frame.width, frame.height, frame.format);
    ExchangeWordHalves(frame.data, std::min<size_t>(frameBytes, byteCount));
  }

  if (state.screenOwned) {
    // Read once, so that the branches below agree on one mode even if another thread changes it
    // meanwhile.
    const int32_t displayMode = state.displayMode;
    ImageBuffer& preview = PreviewImage();
    if (displayMode == kDisplayLive) {
      const bool still = mode == kModePhoto || mode == kModeInterval;
      const int32_t screenMode = Value(still ? settings.PhotoScreen : settings.VideoScreen);
      ImageBuffer& work = WorkImage();
      // Three quarters of the work image lie behind this offset. A 640x480 frame needs 460800
      // bytes of scratch, hence a work image of at least 614400 bytes.
      uint8_t* scratch = work.pixels() != nullptr ? reinterpret_cast<uint8_t*>(work.pixels()) + work.byteSize() / 4
                                                  : nullptr;
      ConvertFrameToPreview(preview, frame, Value(settings.Rotation), screenMode, scratch);
      state.conversionTime = platform::TickCount() - now;

      if (mode == kModePhoto) {
        // The picture freezes on the frame that was on screen when the shot started.
        ImageBuffer& frozen = StillImage();
        const size_t bytes = std::min(preview.byteSize(), frozen.byteSize());
        const bool capturing = captureState == static_cast<int32_t>(CaptureState::kCapturing);
        // The first capturing frame is saved; later ones, and those in the choosing state, are
        // replaced by it. The copy is taken before the overlay is drawn, so the status lines stay
        // current over the frozen picture.
        if (capturing && state.stateChanged) {
          std::memcpy(frozen.pixels(), preview.pixels(), bytes);
        } else if (capturing || captureState == static_cast<int32_t>(CaptureState::kChoosing)) {
          std::memcpy(preview.pixels(), frozen.pixels(), bytes);
        }
      }
    } else if (displayMode == kDisplayOverlayOnly && preview.pixels() != nullptr) {
      std::memset(preview.pixels(), 0, preview.byteSize());
    }
    if (displayMode == kDisplayLive || displayMode == kDisplayOverlayOnly) {
      ShowPreviewWithOverlay();
    } else {
      WriteScreen(nullptr);
    }
  }
  // Runs even when the screen is not owned. Cropping works in place, so data still points at the
  // first pixel of the cropped picture.
  return hooks.consumeFrame != nullptr ? hooks.consumeFrame(data) : 1;
}

void SetDefaultKeyLists(const platform::KeyList& portrait, const platform::KeyList& landscape) {
  portraitKeys = portrait;
  landscapeKeys = landscape;
}

const platform::KeyList& ActiveKeyList() { return activeKeys; }

void ApplyOrientation() {
  const int32_t orientation = Value(Settings().Orientation);
  const bool portrait = orientation == 1 || orientation == 3;
  // A copy, so the swaps below leave the default lists intact and repeated calls do not undo each
  // other.
  activeKeys = portrait ? portraitKeys : landscapeKeys;
  if (orientation == 2 || orientation == 3) {
    std::swap(activeKeys.up, activeKeys.down);
    std::swap(activeKeys.left, activeKeys.right);
    std::swap(activeKeys.a, activeKeys.b);
  }
  ImageBuffer& preview = PreviewImage();
  const int w = preview.width();
  const int h = preview.height();
  if (hooks.setTextArea != nullptr) {
    // Waits for a drawing in progress, so the overlay never sees the text area change halfway.
    std::lock_guard lock(Renderer().overlayLock);
    switch (orientation) {
      // For a 240x320 preview the text starts at (0, 319), the bottom left. A column step of -240
      // pixels moves up one picture row and a row step of 1 moves right, giving 320 pixels across
      // and 240 down.
      case 0: hooks.setTextArea(preview, 0, h - 1, -w, 1, h, w); break;
      case 1: hooks.setTextArea(preview, 0, 0, 1, w, w, h); break;
      case 2: hooks.setTextArea(preview, w - 1, 0, w, -1, h, w); break;
      default: hooks.setTextArea(preview, w - 1, h - 1, -1, -w, w, h); break;
    }
  }
  if (platform::Display* display = screen; display != nullptr) display->SetOrientation(orientation);
}

}  // namespace vizora

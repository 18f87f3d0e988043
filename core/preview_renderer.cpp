/*
 * Takes each camera frame from arrival to the screen and on to the frame consumer. RenderFrame
 * finds the registered program, and RenderFrameFor records the mode, state and time, crops and
 * reorders the pixels in place, converts them into the preview, draws the overlay and copies the
 * result to the display. The consumer then gets the same altered frame, whether or not anything
 * was shown. The overlay lock keeps drawing apart from orientation changes and from redraws
 * requested between frames. Nothing reaches the display unless the renderer owns the screen.
 */
#include "core/preview_renderer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "core/frame_consumer.h"
#include "core/program.h"
#include "image/preview_conversion.h"
#include "osd/status_overlay.h"
#include "platform/display.h"
#include "platform/tick.h"

namespace vizora {

namespace {

constexpr uint32_t kKeepAliveMs = 8192;

// RenderFrame has no parameter that identifies its program, so the target is kept here; null means
// frames are dropped.
std::atomic<Program*> receiver{nullptr};

// One overlay pass over the preview, from the program's state as this frame sees it.
void DrawOverlay(Program& program) {
  const RendererState& renderer = program.renderer;
  // A local copy that must live until the pass ends, because the frame below holds bare pointers
  // into its strings. The same goes for the digits buffer.
  const StatusLabels labels = program.camera.labels();
  const Setting& mode = program.settings.CaptureMode;
  char digits[16];
  OverlayFrame frame;
  frame.frameTick = renderer.frameTick;
  frame.stateSnapshot = renderer.stateSnapshot;
  frame.modeSnapshot = renderer.modeSnapshot;
  // Read afresh, while stateSnapshot dates from the start of the frame; the two differ when
  // another thread changed the state in between.
  frame.liveState = static_cast<int32_t>(program.state.load());
  frame.smartphone = program.device.smartphone;
  frame.screenRecording = program.screenRecording;
  frame.modeLabel = ValueText(mode, EffectiveIndex(mode), digits);
  frame.sizeLabel = labels.size.c_str();
  frame.zoomLabel = labels.zoom.c_str();
  frame.conversionMs = renderer.conversionTime;
  // Runs under the overlay lock, so the blink clock has one user at a time.
  DrawOverlayPass(program.text, program.blink, frame, program.menus, program.status, program.progress);
}

void ShowPreviewWithOverlay(Program& program) {
  // Trying instead of waiting keeps the capture thread from stalling behind another drawer. The
  // lock is held until the screen is written, so no other pass draws into the preview while it is
  // being copied.
  std::unique_lock lock(program.renderer.overlayLock, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another thread is drawing: skip this one
  DrawOverlay(program);
  WriteScreen(program, program.preview.pixels());
}

// Where text goes for the orientation: origin pixel, steps in pixels from one text
// column and one text row to the next, extents across and down.
void SetTextAreaOfPreview(Program& program, int originX, int originY, int xStep, int yStep, int across, int down) {
  // Offsets count 16-bit pixels, not bytes. Without a preview buffer the origin is null, and no
  // offset is added to it.
  ImageBuffer& preview = program.preview;
  uint16_t* pixels = preview.pixels();
  uint16_t* origin = pixels != nullptr ? pixels + static_cast<ptrdiff_t>(originY) * preview.width() + originX : nullptr;
  SetTextArea(program.text, origin, xStep, yStep, across, down);
}

}  // namespace

// Cuts the frame down to the rectangle inside its own buffer and packs the rows without gaps. A
// rectangle that is negative, exceeds the frame or needs more bytes than were delivered leaves the
// frame unchanged.
void CropFrameInPlace(CaptureFrame& frame, const Rect& crop, uint32_t byteCount) {
  const size_t bytesPerPixel = frame.format == kRgb24 ? 3 : 2;
  const size_t rowLength = frame.width * bytesPerPixel;
  if (crop.left < 0 || crop.top < 0 || crop.width < 0 || crop.height < 0) return;
  const auto left = static_cast<size_t>(crop.left);
  const auto top = static_cast<size_t>(crop.top);
  const auto width = static_cast<size_t>(crop.width);
  const auto height = static_cast<size_t>(crop.height);
  if (left + width > frame.width || top + height > frame.height || (top + height) * rowLength > byteCount) return;
  uint8_t* target = frame.data;
  // For a 320 x 240 frame of 2 bytes per pixel and a 240 x 180 crop at (40, 30), row 0 moves from
  // byte 19280 to 0 and row 1 from 19920 to 480. Source and target of a row can overlap, hence
  // memmove.
  for (size_t row = 0; row < height; ++row) {
    // Rows move towards the start, so a row never overwrites one still to be read.
    std::memmove(target, frame.data + (top + row) * rowLength + left * bytesPerPixel, width * bytesPerPixel);
    target += width * bytesPerPixel;
  }
  frame.width = static_cast<uint32_t>(width);
  frame.height = static_cast<uint32_t>(height);
}

// Swaps the two 16-bit halves of each 4-byte group and keeps the byte order within a half: bytes 0
// 1 2 3 become 2 3 0 1. A remainder under 4 bytes stays as it is, so of 10 bytes the last 2 are
// untouched.
void ExchangeWordHalves(uint8_t* data, size_t byteCount) {
  for (size_t i = 0; i + 4 <= byteCount; i += 4) {
    std::swap(data[i], data[i + 2]);
    std::swap(data[i + 1], data[i + 3]);
  }
}

// Null stops later frames only. A frame that has already loaded the pointer carries on with it, so
// the program must outlive that frame.
void SetFrameReceiver(Program* program) { receiver = program; }

void WriteScreen(Program& program, const uint16_t* pixels) {
  if (!program.renderer.screenOwned) return;
  platform::Display* display = program.renderer.screen;
  if (display == nullptr) return;
  // The window shows what was drawn when the drawing ends, so every write goes through
  // BeginDraw/EndDraw rather than a remembered frame-buffer pointer.
  uint16_t* frameBuffer = display->BeginDraw();
  if (frameBuffer == nullptr) return;
  const platform::DisplayProperties properties = display->Properties();
  const size_t bytes = static_cast<size_t>(properties.width) * static_cast<size_t>(properties.height) * 2;
  // The size test looks at the program's preview, so a non-null pointer has to be that preview's
  // pixels. A null pointer, or a preview smaller than the screen, blanks the screen instead of
  // reading past the buffer.
  if (pixels != nullptr && program.preview.byteSize() >= bytes) {
    std::memcpy(frameBuffer, pixels, bytes);
  } else {
    std::memset(frameBuffer, 0, bytes);
  }
  display->EndDraw();
}

// Needs no new frame: the text goes over what the preview already holds, with the tick and
// snapshots of the last rendered frame.
void DrawOverlayAndShow(Program& program) { ShowPreviewWithOverlay(program); }

int32_t RenderFrame(uint8_t* data, uint32_t byteCount, int32_t* /*unused*/) {
  Program* program = receiver;
  return program != nullptr ? RenderFrameFor(*program, data, byteCount) : 1;
}

int32_t RenderFrameFor(Program& program, uint8_t* data, uint32_t byteCount) {
  RendererState& state = program.renderer;
  const SettingsTable& settings = program.settings;
  CameraController& controller = program.camera;
  const CaptureBackend* backend = controller.backend();

  // Comes before the pixel work so that the light is not delayed by it. Either the backend or its
  // light function can be absent.
  if (controller.snapshotArmed && Value(settings.Flashlight) != 0 && backend != nullptr &&
      backend->FlashLight != nullptr) {
    backend->FlashLight(4);
  }
  // Read once, so a mode change during the frame cannot make its steps disagree.
  const int32_t mode = EffectiveIndex(settings.CaptureMode);
  state.modeSnapshot = mode;
  const auto captureState = static_cast<int32_t>(program.state.load());
  // Must be compared before the snapshot is overwritten. It is true for just the first frame after
  // a change, which the photo freeze below depends on.
  state.stateChanged = captureState != state.stateSnapshot;
  state.stateSnapshot = captureState;

  const uint32_t now = platform::TickCount();
  state.frameTick = now;
  CaptureFrame& frame = SharedCaptureFrame();
  frame.data = data;

  // The first comparison catches a tick counter that wrapped to a small number. Otherwise more
  // than 8192 ms must have passed: after a reset at 10000, the next comes no earlier than 18193.
  if (captureState == static_cast<int32_t>(CaptureState::kCapturing) &&
      (now < state.lastKeepAliveTick || now - state.lastKeepAliveTick > kKeepAliveMs)) {
    if (program.services.resetIdleTimer) program.services.resetIdleTimer();
    state.lastKeepAliveTick = now;
  }

  // Cropping comes first because the reorder and the conversion take their sizes from the frame.
  if (const std::optional<Rect> crop = controller.CaptureWindowCrop()) CropFrameInPlace(frame, *crop, byteCount);
  if (program.screenRecording) state.displayMode = kDisplayOverlayOnly;
  // Every frame is put in order, also the ones not shown: a movie recorded in the
  // background or an averaged series is written from them.
  if (Value(settings.PixelOrder) == 1) {
    // Limited to the delivered bytes, in case the frame is shorter than its format and size imply.
    const size_t frameBytes = FrameByteSize(frame.width, frame.height, frame.format);
    ExchangeWordHalves(frame.data, std::min<size_t>(frameBytes, byteCount));
  }

  if (state.screenOwned) {
    const int32_t displayMode = state.displayMode;
    ImageBuffer& preview = program.preview;
    if (displayMode == kDisplayLive) {
      const bool still = mode == kModePhoto || mode == kModeInterval;
      const int32_t screenMode = Value(still ? settings.PhotoScreen : settings.VideoScreen);
      // Scratch space starts a quarter of the way in, byte 38400 of a 153600-byte image, because
      // the last coded movie picture at the start is still needed for the next frame's probe.
      ImageBuffer& work = program.work;
      uint8_t* scratch = work.pixels() != nullptr ? reinterpret_cast<uint8_t*>(work.pixels()) + work.byteSize() / 4
                                                  : nullptr;
      ConvertFrameToPreview(preview, frame, Value(settings.Rotation), screenMode, scratch);
      state.conversionTime = platform::TickCount() - now;

      if (mode == kModePhoto) {
        // The picture freezes on the frame that was on screen when the shot started.
        ImageBuffer& frozen = program.still;
        const size_t bytes = std::min(preview.byteSize(), frozen.byteSize());
        const bool capturing = captureState == static_cast<int32_t>(CaptureState::kCapturing);
        // The first capturing frame saves the preview; later capturing and choosing frames copy it
        // back over the fresh conversion. This happens before the overlay, so the saved picture
        // holds no text from this pass.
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
      ShowPreviewWithOverlay(program);
    } else {
      WriteScreen(program, nullptr);
    }
  }
  // Sees the frame already cropped and reordered, before the consumer works on it.
  if (program.services.frameDelivered) program.services.frameDelivered(frame, now);
  return ConsumeFrame(program, frame);
}

// Takes effect only at the next ApplyOrientation, which derives the active keys from these lists.
void SetDefaultKeyLists(RendererState& renderer, const platform::KeyList& portrait,
                        const platform::KeyList& landscape) {
  renderer.portraitKeys = portrait;
  renderer.landscapeKeys = landscape;
}

void ApplyOrientation(Program& program) {
  RendererState& renderer = program.renderer;
  const int32_t orientation = Value(program.settings.Orientation);
  const bool portrait = orientation == 1 || orientation == 3;
  platform::KeyList keys = portrait ? renderer.portraitKeys : renderer.landscapeKeys;
  // These two orientations are the others turned by half a circle, so opposite directions trade
  // places. The swap works on a copy, so repeated calls do not undo it.
  if (orientation == 2 || orientation == 3) {
    std::swap(keys.up, keys.down);
    std::swap(keys.left, keys.right);
    std::swap(keys.a, keys.b);
  }
  renderer.activeKeys = keys;
  ImageBuffer& preview = program.preview;
  const int w = preview.width();
  const int h = preview.height();
  {
    // Waits for a running pass, unlike the frame path; a frame arriving meanwhile skips its
    // drawing.
    std::lock_guard lock(renderer.overlayLock);
    // The preview itself is never turned, only the direction text runs in. With 240 x 320 pixels,
    // case 0 starts at the bottom left, pixel 76560; each text column goes up one line (-240) and
    // each text row one pixel right. The origin depends on the preview's address and size, so a
    // new buffer needs another call.
    switch (orientation) {
      case 0: SetTextAreaOfPreview(program, 0, h - 1, -w, 1, h, w); break;
      case 1: SetTextAreaOfPreview(program, 0, 0, 1, w, w, h); break;
      case 2: SetTextAreaOfPreview(program, w - 1, 0, w, -1, h, w); break;
      default: SetTextAreaOfPreview(program, w - 1, h - 1, -1, -w, w, h); break;
    }
  }
  if (platform::Display* display = renderer.screen; display != nullptr) display->SetOrientation(orientation);
}

}  // namespace vizora

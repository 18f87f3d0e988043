#pragma once
// The frame callback of every camera source: each frame is cropped, put in the right
// byte order, converted into the preview picture, drawn over by the status overlay,
// shown, and then handed to the capture actions. Runs on the source's capture thread.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "image/capture_geometry.h"
#include "image/frame.h"
#include "image/image_buffer.h"
#include "platform/key_map.h"

namespace vizora {

namespace platform {
class Display;
}

enum DisplayMode : int32_t {
  kDisplayBlack = 0,        // the screen is cleared every frame (window in the background)
  kDisplayLive = 1,         // the live picture
  kDisplayOverlayOnly = 2,  // black with the status overlay (recording the screen)
};

// What the renderer calls out to; each may be empty.
struct RendererHooks {
  void (*drawOverlay)(ImageBuffer& preview);   // status lines and menus over the picture
  int32_t (*consumeFrame)(uint8_t* frame);     // the capture actions; its result is the frame's
  void (*resetIdleTimer)();                    // keeps the device awake while recording
  // Where text goes for the orientation: origin pixel, steps in pixels from one text
  // column and one text row to the next, extents across and down.
  void (*setTextArea)(ImageBuffer& preview, int originX, int originY, int columnStep, int rowStep, int across,
                      int down);
};

struct RendererState {
  std::atomic<uint32_t> frameTick{0};       // when the current frame arrived
  std::atomic<uint32_t> conversionTime{0};  // ms from arrival to the end of the conversion
  std::atomic<int32_t> modeSnapshot{0};     // capture mode of the current frame
  std::atomic<int32_t> stateSnapshot{0};    // capture state of the current frame
  std::atomic<bool> stateChanged{false};
  uint32_t lastKeepAliveTick = 0;           // capture thread only
  std::atomic<bool> screenOwned{false};     // the window is in front
  std::atomic<int32_t> displayMode{kDisplayLive};
  // Held while the overlay is drawn and the screen written, and while the text area
  // changes: a frame that finds it taken skips its drawing instead of waiting.
  std::mutex overlayLock;
};

RendererState& Renderer();
void SetRendererHooks(const RendererHooks& hooks);
// The screen WriteScreen draws on; none until the window is open.
void SetScreenTarget(platform::Display* display);

int32_t RenderFrame(uint8_t* data, uint32_t byteCount, int32_t* unused);

// Moves the crop rectangle to the start of the frame memory, rows packed, and makes it
// the frame's size. A rectangle that does not fit the frame leaves it as it is.
void CropFrameInPlace(CaptureFrame& frame, const Rect& crop, uint32_t byteCount);
// A camera with the reversed pixel order delivers the two halves of every 32-bit group
// exchanged; this puts them back.
void ExchangeWordHalves(uint8_t* data, size_t byteCount);

// Copies a screen-sized picture to the screen, or blacks the screen out when given
// nothing. Nothing happens while the window is not in front.
void WriteScreen(const uint16_t* pixels);
// Draws the overlay on the preview picture and shows it, unless a frame is doing so.
void DrawOverlayAndShow();

// Sets up text and keys for the `Orientation` setting and turns the window with it.
void ApplyOrientation();
// The default key lists the orientations choose from, fetched once at start-up.
void SetDefaultKeyLists(const platform::KeyList& portrait, const platform::KeyList& landscape);
// The key list in force: Up, Down, Left, Right, A, B and the Action key (start).
const platform::KeyList& ActiveKeyList();

}  // namespace vizora

#pragma once
// The device screen and its input, in a desktop window.
//
// Vizora draws into a frame buffer of cxPixels x cyPixels RGB565 pixels: the screen of
// the handheld it was made for (480 x 640, portrait, unless chosen otherwise). This
// service shows that frame buffer in an SDL window, scaled to the window and turned so
// that the user interface reads upright in the current orientation, and turns the
// keyboard, mouse and touch input back into the device's frame: key codes of the
// device (key_map.h) and taps in frame-buffer pixels.
//
// Threads: BeginDraw/EndDraw may be called from any thread (the capture threads draw
// every frame); everything else belongs to the thread that called Open, which shows
// the drawn frames while it waits in NextEvent.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_map.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace vizora::platform {

struct ScreenSize {
  int width;
  int height;
};

// "WxH", both from 16 to 8192; nothing for anything else.
std::optional<ScreenSize> ParseScreenSize(const std::string& text);

struct DisplayOptions {
  ScreenSize screen{480, 640};
  int orientation = 1;      // 0 "Landscape L", 1 "Portrait", 2 "Landscape R", 3 "Portrait R"
  bool fullscreen = false;  // also chosen when the desktop is no larger than the device screen
  std::string title = "Vizora";
};

inline constexpr uint16_t kPixelFormatRgb565 = 1;

struct DisplayProperties {
  int width;        // cxPixels
  int height;       // cyPixels
  int xPitch;       // bytes between horizontally adjacent pixels
  int yPitch;       // bytes between rows
  int bitsPerPixel;
  uint16_t format;
};

struct InputEvent {
  enum class Kind {
    kKey,           // key: device key code
    kTap,           // x, y: frame-buffer pixel
    kActivate,      // the window has the user's attention again
    kDeactivate,    // focus lost or minimised
    kBringForward,  // a later start of the program asked for this one
    kPosted,        // posted by Post; param as given
    kQuit,          // the window was closed
  };
  Kind kind = Kind::kQuit;
  int32_t key = 0;
  int x = 0;
  int y = 0;
  intptr_t param = 0;
};

// A way to queue events for a display's NextEvent that stays safe to use from any
// thread for as long as it is held, also after the display has closed or gone (the
// event is then dropped): threads that outlive the window, such as the one that waits
// for a desktop opener, post through it.
class EventPoster {
 public:
  struct Queue;
  EventPoster() = default;
  explicit EventPoster(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  void Post(const InputEvent& event) const;

 private:
  std::shared_ptr<Queue> queue_;
};

class Display {
 public:
  Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  ~Display();

  // Creates the window. On failure prints the cause and returns false.
  bool Open(const DisplayOptions& options);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }

  DisplayProperties Properties() const;
  static KeyList DefaultKeys(KeyListKind kind) { return DefaultKeyList(kind); }

  // The frame buffer, locked for drawing until EndDraw; null while suspended.
  uint16_t* BeginDraw();
  // Unlocks the frame buffer and has the window show it.
  void EndDraw();

  // While suspended nothing is drawn (BeginDraw gives null); the window keeps its picture.
  void Suspend();
  void Resume();

  // Turns the window so that the user interface drawn for `orientation` reads upright.
  void SetOrientation(int orientation);
  // Full screen only where full screen was chosen; otherwise brings the window back
  // from a minimised state. Off always leaves full screen.
  void SetFullScreen(bool on);
  void Minimize();
  void BringToFront();

  // Waits for the next event for the program, showing drawn frames meanwhile. With a
  // time-out, returns false when it passes without an event.
  bool NextEvent(InputEvent& event, std::optional<uint32_t> timeoutMs = std::nullopt);
  // Queues an event for NextEvent; any thread.
  void Post(const InputEvent& event);
  EventPoster Poster() const { return EventPoster(posted_); }

  // Keeps the screen saver and display power saving off for a while (any thread);
  // called every few seconds while recording.
  void ResetIdleTimer();
  // Keeps them off for as long as it is set ("Always On").
  void SetAlwaysAwake(bool on);

  // The X11 window id under X, else 0; for tests that read the window back.
  uint64_t NativeWindowId() const;

 private:
  struct Placement {
    float centreX, centreY;  // window pixels
    float scale;             // window pixels per frame-buffer pixel
  };

  void Present();
  Placement CurrentPlacement() const;
  void FitWindowToOrientation();
  std::optional<InputEvent> Translate(const SDL_Event& event);
  bool TapAt(int windowX, int windowY, InputEvent& event) const;

  DisplayOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  uint32_t presentEventType_ = 0;
  bool videoInitialised_ = false;
  bool fullscreenChosen_ = false;
  bool active_ = true;

  std::mutex frameMutex_;  // held from BeginDraw to EndDraw, and while a frame is uploaded
  std::vector<uint16_t> frame_;
  std::atomic<bool> suspended_{false};
  std::atomic<bool> presentPending_{false};
  std::atomic<int> orientation_{1};

  void UpdateScreenSaver();
  static constexpr uint32_t kIdleResetHoldMs = 15000;  // longer than the recorders' poke interval
  std::atomic<uint32_t> lastIdleReset_{0};
  std::atomic<bool> idleResetSeen_{false};
  bool alwaysAwake_ = false;
  bool saverInhibited_ = false;

  const std::shared_ptr<EventPoster::Queue> posted_;
};

}  // namespace vizora::platform

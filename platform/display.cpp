#include "platform/display.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vizora::platform {

namespace {

bool Landscape(int orientation) { return orientation == 0 || orientation == 2; }

// Clockwise degrees that turn the frame buffer upright for the user.
double TurnDegrees(int orientation) {
  switch (orientation) {
    case 0: return 90.0;
    case 2: return 270.0;
    case 3: return 180.0;
    default: return 0.0;
  }
}

void PrintSdlError(const char* what) { std::fprintf(stderr, "vizora: %s: %s\n", what, SDL_GetError()); }

}  // namespace

std::optional<ScreenSize> ParseScreenSize(const std::string& text) {
  int width = 0;
  int height = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &extra) != 2) return std::nullopt;
  if (width < 16 || height < 16 || width > 8192 || height > 8192) return std::nullopt;
  return ScreenSize{width, height};
}

// Posted events wait here; the SDL event of their type only wakes NextEvent. The
// queue belongs to the display and to every poster handed out, so a poster never
// reaches a queue that is gone, and `open` keeps it from waking SDL once closed.
struct EventPoster::Queue {
  std::mutex mutex;
  std::deque<InputEvent> events;
  uint32_t wakeType = 0;  // the SDL event type; 0 while the display is not open
  bool closed = false;    // events posted after Close are dropped
};

void EventPoster::Post(const InputEvent& event) const {
  if (queue_ == nullptr) return;
  std::lock_guard lock(queue_->mutex);
  if (queue_->closed) return;
  // Events posted before the window opens wait for it.
  queue_->events.push_back(event);
  if (queue_->wakeType == 0) return;
  SDL_Event sdl{};
  sdl.type = queue_->wakeType;
  SDL_PushEvent(&sdl);
}

Display::Display() : posted_(std::make_shared<EventPoster::Queue>()) {}

Display::~Display() { Close(); }

bool Display::Open(const DisplayOptions& options) {
  options_ = options;
  orientation_ = options.orientation;
  // The screen saver stays the desktop's unless the program asks otherwise (while
  // recording, or "Always On"); SDL would turn it off as its video starts.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    PrintSdlError("cannot open the display");
    return false;
  }
  videoInitialised_ = true;
  // The picture is video: smooth scaling looks better than blocks when the window
  // is not a whole multiple of the device screen.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

  if (presentEventType_ == 0) presentEventType_ = SDL_RegisterEvents(2);
  {
    std::lock_guard lock(posted_->mutex);
    posted_->wakeType = presentEventType_ + 1;
    posted_->closed = false;
    // A wake-up for each event posted before the window opened.
    for (size_t i = 0; i < posted_->events.size(); ++i) {
      SDL_Event sdl{};
      sdl.type = posted_->wakeType;
      SDL_PushEvent(&sdl);
    }
  }

  const int frameWidth = options.screen.width;
  const int frameHeight = options.screen.height;
  frame_.assign(static_cast<size_t>(frameWidth) * static_cast<size_t>(frameHeight), 0);

  // A handheld's own screen is no larger than the device screen: use all of it.
  SDL_Rect desktop{};
  const bool haveDesktop = SDL_GetDisplayUsableBounds(0, &desktop) == 0;
  const int turnedWidth = Landscape(options.orientation) ? frameHeight : frameWidth;
  const int turnedHeight = Landscape(options.orientation) ? frameWidth : frameHeight;
  fullscreenChosen_ = options.fullscreen ||
                      (haveDesktop && desktop.w <= turnedWidth && desktop.h <= turnedHeight);

  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             turnedWidth, turnedHeight,
                             SDL_WINDOW_RESIZABLE | (fullscreenChosen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window_ == nullptr) {
    PrintSdlError("cannot open the display window");
    Close();
    return false;
  }
  FitWindowToOrientation();
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    PrintSdlError("cannot draw in the display window");
    Close();
    return false;
  }
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, frameWidth,
                               frameHeight);
  if (texture_ == nullptr) {
    PrintSdlError("cannot create the screen picture");
    Close();
    return false;
  }
  active_ = true;
  suspended_ = false;
  Present();
  return true;
}

void Display::Close() {
  {
    // Posters keep the queue; from now on what they post is dropped.
    std::lock_guard lock(posted_->mutex);
    posted_->wakeType = 0;
    posted_->closed = true;
    posted_->events.clear();
  }
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  videoInitialised_ = false;
}

DisplayProperties Display::Properties() const {
  const int width = options_.screen.width;
  return DisplayProperties{width, options_.screen.height, 2, width * 2, 16, kPixelFormatRgb565};
}

uint16_t* Display::BeginDraw() {
  if (window_ == nullptr || suspended_) return nullptr;
  frameMutex_.lock();
  return frame_.data();
}

void Display::EndDraw() {
  frameMutex_.unlock();
  // One request in the queue is enough: the window shows the newest frame anyway.
  if (!presentPending_.exchange(true)) {
    SDL_Event event{};
    event.type = presentEventType_;
    if (SDL_PushEvent(&event) != 1) presentPending_ = false;
  }
}

void Display::Suspend() { suspended_ = true; }
void Display::Resume() { suspended_ = false; }

void Display::SetOrientation(int orientation) {
  if (orientation_.exchange(orientation) == orientation) return;
  FitWindowToOrientation();
  Present();
}

void Display::FitWindowToOrientation() {
  if (window_ == nullptr || fullscreenChosen_) return;
  const int orientation = orientation_;
  const int width = Landscape(orientation) ? options_.screen.height : options_.screen.width;
  const int height = Landscape(orientation) ? options_.screen.width : options_.screen.height;
  // One scale for both orientations, so that turning the picture does not also
  // resize it: the largest whole number at which the screen fits the desktop either
  // way round (with room for window borders), or a fraction when even 1 is too big.
  double scale = 1.0;
  SDL_Rect desktop{};
  if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &desktop) == 0 && desktop.w > 0 &&
      desktop.h > 0) {
    const double roomX = desktop.w * 0.9;
    const double roomY = desktop.h * 0.9;
    const double fit = std::min({roomX / width, roomY / height, roomX / height, roomY / width});
    scale = fit >= 1.0 ? std::floor(fit) : fit;
  }
  SDL_SetWindowSize(window_, std::max(1, static_cast<int>(width * scale)), std::max(1, static_cast<int>(height * scale)));
  const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

void Display::SetFullScreen(bool on) {
  if (window_ == nullptr) return;
  if (on && fullscreenChosen_) {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (!on) {
    SDL_SetWindowFullscreen(window_, 0);
  }
  if (on && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0) SDL_RestoreWindow(window_);
}

void Display::Minimize() {
  if (window_ != nullptr) SDL_MinimizeWindow(window_);
}

void Display::BringToFront() {
  if (window_ == nullptr) return;
  SDL_RestoreWindow(window_);
  SDL_RaiseWindow(window_);
}

Display::Placement Display::CurrentPlacement() const {
  int outputWidth = 0;
  int outputHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  const bool landscape = Landscape(orientation_);
  const float turnedWidth = static_cast<float>(landscape ? options_.screen.height : options_.screen.width);
  const float turnedHeight = static_cast<float>(landscape ? options_.screen.width : options_.screen.height);
  const float scale = std::min(static_cast<float>(outputWidth) / turnedWidth,
                               static_cast<float>(outputHeight) / turnedHeight);
  return Placement{static_cast<float>(outputWidth) / 2.0f, static_cast<float>(outputHeight) / 2.0f, scale};
}

void Display::Present() {
  if (renderer_ == nullptr) return;
  {
    std::lock_guard lock(frameMutex_);
    SDL_UpdateTexture(texture_, nullptr, frame_.data(), options_.screen.width * 2);
  }
  const Placement placement = CurrentPlacement();
  const float width = static_cast<float>(options_.screen.width) * placement.scale;
  const float height = static_cast<float>(options_.screen.height) * placement.scale;
  // The rectangle is the unturned picture around the window centre; SDL turns it there.
  const SDL_FRect target{placement.centreX - width / 2.0f, placement.centreY - height / 2.0f, width, height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopyExF(renderer_, texture_, nullptr, &target, TurnDegrees(orientation_), nullptr, SDL_FLIP_NONE);
  SDL_RenderPresent(renderer_);
}

bool Display::TapAt(int windowX, int windowY, InputEvent& event) const {
  // Window points to renderer pixels (they differ on high-density screens).
  int windowWidth = 0;
  int windowHeight = 0;
  int outputWidth = 0;
  int outputHeight = 0;
  SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  if (windowWidth <= 0 || windowHeight <= 0) return false;
  const Placement placement = CurrentPlacement();
  const float px = (static_cast<float>(windowX) + 0.5f) * outputWidth / windowWidth - placement.centreX;
  const float py = (static_cast<float>(windowY) + 0.5f) * outputHeight / windowHeight - placement.centreY;
  // Undo the turn: the picture was turned clockwise by TurnDegrees.
  float ux = px;
  float uy = py;
  switch (static_cast<int>(orientation_)) {
    case 0: ux = py; uy = -px; break;
    case 2: ux = -py; uy = px; break;
    case 3: ux = -px; uy = -py; break;
    default: break;
  }
  const int width = options_.screen.width;
  const int height = options_.screen.height;
  // Taps on the bars beside the picture count at its nearest edge, so the corners stay
  // easy to hit.
  const int x = static_cast<int>(std::floor(ux / placement.scale + width / 2.0f));
  const int y = static_cast<int>(std::floor(uy / placement.scale + height / 2.0f));
  event.kind = InputEvent::Kind::kTap;
  event.x = std::clamp(x, 0, width - 1);
  event.y = std::clamp(y, 0, height - 1);
  return true;
}

std::optional<InputEvent> Display::Translate(const SDL_Event& sdl) {
  InputEvent event;
  if (sdl.type == presentEventType_ + 1) {
    std::lock_guard lock(posted_->mutex);
    if (posted_->events.empty()) return std::nullopt;
    event = posted_->events.front();
    posted_->events.pop_front();
    return event;
  }
  if (sdl.type == presentEventType_) {
    presentPending_ = false;
    Present();
    return std::nullopt;
  }
  switch (sdl.type) {
    case SDL_QUIT:
      event.kind = InputEvent::Kind::kQuit;
      return event;
    case SDL_KEYDOWN:
      event.kind = InputEvent::Kind::kKey;
      event.key = VirtualKeyFor(sdl.key.keysym.sym, orientation_);
      if (event.key == 0) return std::nullopt;
      return event;
    case SDL_MOUSEBUTTONDOWN:
      if (sdl.button.button != SDL_BUTTON_LEFT) return std::nullopt;
      if (!TapAt(sdl.button.x, sdl.button.y, event)) return std::nullopt;
      return event;
    case SDL_WINDOWEVENT:
      switch (sdl.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          if (active_) return std::nullopt;
          active_ = true;
          event.kind = InputEvent::Kind::kActivate;
          return event;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
          if (!active_) return std::nullopt;
          active_ = false;
          event.kind = InputEvent::Kind::kDeactivate;
          return event;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          Present();
          return std::nullopt;
        default:
          return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

bool Display::NextEvent(InputEvent& event, std::optional<uint32_t> timeoutMs) {
  const uint32_t start = SDL_GetTicks();
  for (;;) {
    UpdateScreenSaver();
    // While recording holds the screen saver off, wake now and then to let it go
    // again once the recording stops poking.
    int wait = idleResetSeen_ ? 1000 : -1;
    if (timeoutMs) {
      const uint32_t spent = SDL_GetTicks() - start;
      if (spent >= *timeoutMs) return false;
      const int left = static_cast<int>(*timeoutMs - spent);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    SDL_Event sdl{};
    const int got = wait < 0 ? SDL_WaitEvent(&sdl) : SDL_WaitEventTimeout(&sdl, wait);
    if (got == 0) continue;
    if (auto translated = Translate(sdl)) {
      event = *translated;
      return true;
    }
  }
}

void Display::Post(const InputEvent& event) { Poster().Post(event); }

void Display::ResetIdleTimer() {
  lastIdleReset_ = SDL_GetTicks();
  if (!idleResetSeen_.exchange(true)) {
    // Wake the window's thread so it can inhibit the screen saver now.
    SDL_Event event{};
    event.type = presentEventType_;
    SDL_PushEvent(&event);
  }
}

void Display::SetAlwaysAwake(bool on) {
  alwaysAwake_ = on;
  UpdateScreenSaver();
}

void Display::UpdateScreenSaver() {
  const bool recentReset = idleResetSeen_ && SDL_GetTicks() - lastIdleReset_ < kIdleResetHoldMs;
  if (!recentReset) idleResetSeen_ = false;
  const bool inhibit = alwaysAwake_ || recentReset;
  if (inhibit == saverInhibited_ || !videoInitialised_) return;
  saverInhibited_ = inhibit;
  if (inhibit) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
}

uint64_t Display::NativeWindowId() const {
  if (window_ == nullptr) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
  return 0;
}

}  // namespace vizora::platform

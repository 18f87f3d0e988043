/*
 * Opens real display windows through SDL and checks both directions: frame buffer pixels going out
 * to the window, and taps, keys and posted events coming in. One fixture needs an X server and
 * reads the window back over a connection of its own; the other uses SDL's dummy driver and puts
 * events straight into SDL's queue. In both, the SDL environment variables are set before the
 * display is opened. Drawing goes between BeginDraw and EndDraw, and the tests then run NextEvent
 * for a while before they look at the window.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/virtual_keys.h"

namespace vizora::platform {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;

// The frame buffer's quadrants: red top left, green top right, blue bottom left, white
// bottom right.
enum Colour { kRed, kGreen, kBlue, kWhite };
// Indexed by Colour, so the order must match the enumerators.
constexpr uint16_t kRgb565[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};

void DrawQuadrants(uint16_t* pixels) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The lower half adds 2 and the right half adds 1, so pixel (300, 400) gives 2 + 1 = 3,
      // white.
      const int quadrant = (y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0);
      pixels[y * kWidth + x] = kRgb565[quadrant];
    }
  }
}

// Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The wide limits leave room
// for rounding when 5 and 6 bit channels are widened to 8. An unknown colour fails the test, and
// the value returned then only satisfies the return type.
Colour Classify(unsigned long pixel) {
  const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  if (r > 200 && g > 200 && b > 200) return kWhite;
  if (r > 200 && g < 60 && b < 60) return kRed;
  if (g > 200 && r < 60 && b < 60) return kGreen;
  if (b > 200 && r < 60 && g < 60) return kBlue;
  ADD_FAILURE() << std::hex << "unexpected colour " << pixel;
  return kRed;
}

// SDL's own software drawing: the same pixels on every machine, and no OpenGL driver
// (with threads and allocations of its own) in the sanitizer builds.
void UseSoftwareDrawing() {
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

// Events that arrive meanwhile are thrown away, so a test that wants to check them must not call
// this first. The unsigned difference stays right even if the tick counter wraps.
void PumpFor(Display& display, uint32_t milliseconds) {
  InputEvent event;
  const uint32_t start = SDL_GetTicks();
  while (SDL_GetTicks() - start < milliseconds) display.NextEvent(event, 20);
}

class DisplayOnX : public testing::Test {
 protected:
  void SetUp() override {
    // After a skip the test body doesn't run but TearDown does, with x_ still null, which is why
    // the connection is checked there before it is closed.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (./test.sh provides one)";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    UseSoftwareDrawing();
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (x_ != nullptr) XCloseDisplay(x_);
  }
  ::Display* x_ = nullptr;  // the X connection the window is read back through
};

// Window quadrant colours (top left, top right, bottom left, bottom right) per
// orientation: the picture turned so that the interface drawn for it reads upright.
struct OrientationCase {
  int orientation;
  int windowWidth;
  int windowHeight;
  Colour seen[4];
};

TEST_F(DisplayOnX, ShowsTheFrameBufferTurnedForEachOrientation) {
  platform::Display display;
  ASSERT_TRUE(display.Open(DisplayOptions{{kWidth, kHeight}, 1, false, "display test"}));
  const OrientationCase cases[] = {
      {1, kWidth, kHeight, {kRed, kGreen, kBlue, kWhite}},   // Portrait: as drawn
      {0, kHeight, kWidth, {kBlue, kRed, kWhite, kGreen}},   // Landscape L: a quarter clockwise
      {2, kHeight, kWidth, {kGreen, kWhite, kRed, kBlue}},   // Landscape R: a quarter counter-clockwise
      {3, kWidth, kHeight, {kWhite, kBlue, kGreen, kRed}},   // Portrait R: upside down
  };
  for (const OrientationCase& c : cases) {
    SCOPED_TRACE(c.orientation);
    display.SetOrientation(c.orientation);
    uint16_t* pixels = display.BeginDraw();
    ASSERT_NE(pixels, nullptr);
    DrawQuadrants(pixels);
    display.EndDraw();
    PumpFor(display, 300);
    // Waits until the server has handled what was sent on this connection; False keeps any queued
    // events.
    XSync(x_, False);

    const auto window = static_cast<Window>(display.NativeWindowId());
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x_, window, &attributes));
    EXPECT_EQ(attributes.width, c.windowWidth);
    EXPECT_EQ(attributes.height, c.windowHeight);
    XImage* image = XGetImage(x_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const int w = attributes.width, h = attributes.height;
    // The middle of each quadrant, well away from the borders between colours. In a 640x480 window
    // these are (160, 120), (480, 120), (160, 360) and (480, 360).
    const int points[4][2] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    // These are EXPECT checks, so a wrong colour doesn't return early and the image is still freed
    // below.
    for (int q = 0; q < 4; ++q) EXPECT_EQ(Classify(XGetPixel(image, points[q][0], points[q][1])), c.seen[q]) << q;
    XDestroyImage(image);
  }
}

TEST_F(DisplayOnX, SuspendedDisplayGivesNoFrameBuffer) {
  platform::Display display;
  ASSERT_TRUE(display.Open(DisplayOptions{{64, 48}, 1, false, "display test"}));
  display.Suspend();
  // With no buffer handed out there is nothing to finish, so no EndDraw follows.
  EXPECT_EQ(display.BeginDraw(), nullptr);
  display.Resume();
  ASSERT_NE(display.BeginDraw(), nullptr);
  display.EndDraw();
  const DisplayProperties properties = display.Properties();
  EXPECT_EQ(properties.width, 64);
  EXPECT_EQ(properties.height, 48);
  // The pitch is in bytes: 64 pixels of 2 bytes each.
  EXPECT_EQ(properties.yPitch, 128);
  EXPECT_EQ(properties.bitsPerPixel, 16);
}

// Input needs no real display: the dummy video driver runs the same code headless.
class DisplayHeadless : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    UseSoftwareDrawing();
    ASSERT_TRUE(display_.Open(DisplayOptions{{kWidth, kHeight}, 1, false, "headless"}));
  }
  // Waits up to a second. On a timeout the test is marked as failed and the untouched event is
  // returned.
  InputEvent Next() {
    InputEvent event;
    EXPECT_TRUE(display_.NextEvent(event, 1000));
    return event;
  }
  // Takes window coordinates, as a mouse would give them; the display has to turn them into buffer
  // coordinates.
  void Click(int x, int y) {
    SDL_Event sdl{};
    sdl.type = SDL_MOUSEBUTTONDOWN;
    sdl.button.button = SDL_BUTTON_LEFT;
    sdl.button.x = x;
    sdl.button.y = y;
    SDL_PushEvent(&sdl);
  }
  platform::Display display_;
};

struct TapCase {
  int orientation;
  int windowX, windowY;
  int deviceX, deviceY;
};

TEST_F(DisplayHeadless, TapsArriveInFrameBufferPixels) {
  // The window is 640x480 in orientations 0 and 2. In orientation 0 the buffer's x is the window's
  // y, and its y is 639 minus the window's x, so (634, 5) becomes (5, 5). In orientation 2, x is
  // 479 minus the window's y, and y is the window's x. Orientation 3 turns both round: 479 - 474 =
  // 5 and 639 - 634 = 5.
  const TapCase cases[] = {
      {1, 5, 5, 5, 5},          {1, 474, 634, 474, 634},
      {0, 634, 5, 5, 5},        // Landscape L: the buffer's top left shows at the window's top right
      {0, 5, 474, 474, 634},    {2, 5, 474, 5, 5},  {3, 474, 634, 5, 5},
  };
  for (const TapCase& c : cases) {
    display_.SetOrientation(c.orientation);
    Click(c.windowX, c.windowY);
    const InputEvent event = Next();
    ASSERT_EQ(event.kind, InputEvent::Kind::kTap);
    EXPECT_EQ(event.x, c.deviceX) << c.orientation << " " << c.windowX << "," << c.windowY;
    EXPECT_EQ(event.y, c.deviceY) << c.orientation << " " << c.windowX << "," << c.windowY;
  }
}

TEST_F(DisplayHeadless, KeysAndPostedEventsArriveInOrder) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&key);
  // Posted between two SDL key events, so the test covers the order across both sources.
  display_.Post(InputEvent{InputEvent::Kind::kPosted, 0, 0, 0, 0x8000});
  // SDL copies an event when it is pushed, so changing the structure doesn't touch the key already
  // queued.
  key.key.keysym.sym = SDLK_a;  // not a key of the program: dropped
  SDL_PushEvent(&key);
  display_.Post(InputEvent{InputEvent::Kind::kBringForward});

  InputEvent event = Next();
  EXPECT_EQ(event.kind, InputEvent::Kind::kKey);
  EXPECT_EQ(event.key, vk::kReturn);
  event = Next();
  EXPECT_EQ(event.kind, InputEvent::Kind::kPosted);
  EXPECT_EQ(event.param, 0x8000);
  EXPECT_EQ(Next().kind, InputEvent::Kind::kBringForward);
  // Nothing is left, which shows that the unknown key was dropped without producing an event of
  // its own.
  EXPECT_FALSE(display_.NextEvent(event, 50));
}

TEST_F(DisplayHeadless, FocusChangesBecomeActivationOnce) {
  SDL_Event sdl{};
  sdl.type = SDL_WINDOWEVENT;
  // Losing the focus and being minimised both mean inactive, so three changes yield two events.
  for (uint8_t change : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_GAINED}) {
    sdl.window.event = change;
    SDL_PushEvent(&sdl);
  }
  EXPECT_EQ(Next().kind, InputEvent::Kind::kDeactivate);
  EXPECT_EQ(Next().kind, InputEvent::Kind::kActivate) << "the second deactivation is not repeated";
}

TEST_F(DisplayHeadless, ScreenSaverIsTheDesktopsUnlessAskedToStayAwake) {
  EXPECT_TRUE(SDL_IsScreenSaverEnabled()) << "opening the window leaves the screen saver alone";
  display_.SetAlwaysAwake(true);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  display_.SetAlwaysAwake(false);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  display_.ResetIdleTimer();  // a recording pokes it
  InputEvent event;
  // The event loop gets a turn before the effect of the poke is checked.
  display_.NextEvent(event, 50);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

// The newest window SDL has made: the display's own (it keeps its window private).
SDL_Window* NewestWindow() {
  SDL_Window* newest = nullptr;
  // SDL numbers its windows upwards, so the last one found is the newest. The result is null when
  // there is none.
  for (uint32_t id = 1; id < 1000; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) newest = window;
  }
  return newest;
}

TEST_F(DisplayHeadless, FramesDrawnOnAnotherThreadAreShown) {
  std::thread painter([this] {
    for (int frame = 0; frame < 50; ++frame) {
      // A null buffer only means that this frame is skipped.
      if (uint16_t* pixels = display_.BeginDraw()) {
        DrawQuadrants(pixels);
        display_.EndDraw();
      }
    }
  });
  PumpFor(display_, 200);
  // The thread uses the fixture's display and has to end before it. Nothing above can return
  // early, which matters because destroying a thread that was never joined ends the program.
  painter.join();
  // The last frame may have been finished after the first round of pumping, so a second one gives
  // it time to be shown.
  PumpFor(display_, 50);

  // What the window shows, read back from the renderer that presented it.
  SDL_Window* window = NewestWindow();
  ASSERT_NE(window, nullptr);
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  ASSERT_NE(renderer, nullptr);
  int w = 0, h = 0;
  ASSERT_EQ(SDL_GetRendererOutputSize(renderer, &w, &h), 0);
  std::vector<uint32_t> shown(static_cast<size_t>(w) * h);
  // The format has red in bits 16 to 23, as Classify expects, and the row length is given in
  // bytes. No orientation was set in this test, so the quadrants are expected as drawn.
  ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), w * 4), 0) << SDL_GetError();
  const int points[4][2] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
  const Colour drawn[4] = {kRed, kGreen, kBlue, kWhite};
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(Classify(shown[static_cast<size_t>(points[q][1]) * w + points[q][0]]), drawn[q]) << "quadrant " << q;
  }
}

}  // namespace
}  // namespace vizora::platform

#include "capture/screen_backend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "capture/capture_thread_control.h"
#include "capture/lcd_plane_reader.h"
#include "core/model/settings_table.h"
#include "platform/screen_grabber.h"
#include "platform/tick.h"

namespace vizora {

namespace {

// A 640 x 480 frame at least; larger when the desktop is larger.
constexpr size_t kMinimumFrameBufferBytes = 640 * 480 * 2;
// A wrapped or far-away due time must not stall the thread.
constexpr uint32_t kLongestPacingSleepMs = 2047;
// The pacing sleep is cut into slices so that a pause or quit is seen promptly:
// End and Deinit wait at most a second, and the slowest pace is one frame a second.
constexpr uint32_t kPacingSliceMs = 10;
// No desktop is wider or taller; a window beyond it comes from a broken capture
// rectangle, and cutting it keeps the frame buffer within reason.
constexpr int64_t kLongestSide = 8192;
constexpr int32_t kMethodAdvanced = 1;
// The pace before start-up has given the source its settings.
constexpr uint32_t kUnsetPaceMs = 100;

// The colour bars, white to black (so that bar b, counted from the left, is column
// 7 - b): black, blue, red, magenta, green, cyan, yellow, white.
constexpr uint8_t kBarCb[8] = {128, 16, 166, 54, 202, 90, 240, 128};
constexpr uint8_t kBarY[8] = {235, 211, 170, 145, 106, 81, 41, 16};
constexpr uint8_t kBarCr[8] = {128, 146, 16, 34, 222, 240, 109, 128};

struct FrameBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
};

std::shared_ptr<FrameBuffer> AllocateFrameBuffer(size_t capacity) {
  try {
    auto buffer = std::make_shared<FrameBuffer>();
    buffer->bytes.reset(new uint8_t[capacity]);
    buffer->capacity = capacity;
    return buffer;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vizora: cannot allocate the %zu-byte screen frame buffer\n", capacity);
    return nullptr;
  }
}

struct State {
  State() {
    // The capture thread writes it; built first, it outlives this state at exit.
    (void)SharedCaptureFrame();
  }

  // What start-up set up; the settings belong to the program, which closes this
  // source before they go.
  std::atomic<const SettingsTable*> settings{nullptr};
  std::atomic<bool> screenRecording{false};

  // Set by the user-interface thread; End may also come from the capture thread
  // (a frame consumer that stops a recording).
  std::atomic<bool> opened{false};
  std::atomic<bool> started{false};
  std::atomic<uint32_t> width{0};
  std::atomic<uint32_t> height{0};

  // The capture thread holds its own reference for the length of a frame, so a
  // buffer replaced by Begin or freed by Deinit stays alive under a frame that is
  // still being delivered.
  std::mutex bufferMutex;
  std::shared_ptr<FrameBuffer> buffer;

  uint32_t due = 0;  // capture thread only

  std::atomic<LcdPlaneReader*> planeReader{nullptr};

  std::mutex grabberMutex;
  bool grabberTried = false;
  std::unique_ptr<platform::ScreenGrabber> grabber;

  // Last member: destroyed first, so the thread has ended before the rest goes.
  CaptureThreadControl control;
};

State& TheState() {
  static State state;
  return state;
}

std::shared_ptr<FrameBuffer> CurrentBuffer(State& s) {
  std::lock_guard lock(s.bufferMutex);
  return s.buffer;
}

// The X display is opened once, by whoever needs it first (start-up asking for the
// screen size, or Init); a display that could not be opened is not asked for again.
platform::ScreenGrabber* Grabber(State& s) {
  std::lock_guard lock(s.grabberMutex);
  if (!s.grabberTried) {
    s.grabberTried = true;
    s.grabber = platform::ScreenGrabber::Open();
  }
  return s.grabber.get();
}

void Pace(State& s) {
  const SettingsTable* settings = s.settings;
  s.due += settings != nullptr ? static_cast<uint32_t>(Value(settings->MaxFps)) : kUnsetPaceMs;
  const uint32_t ahead = s.due - platform::TickCount();
  if (ahead > 0 && ahead <= kLongestPacingSleepMs) {
    while (!s.control.stopRequested()) {
      const uint32_t left = s.due - platform::TickCount();
      if (left == 0 || left > ahead) break;  // due reached (the difference wrapped)
      platform::SleepMs(std::min(left, kPacingSliceMs));
    }
  }
  s.due = platform::TickCount();
}

// Rows of width pixels at 2 bytes that the buffer holds.
uint32_t RowsThatFit(const FrameBuffer& buffer, uint32_t width, uint32_t height) {
  if (width == 0) return 0;
  return static_cast<uint32_t>(std::min<size_t>(height, buffer.capacity / (size_t{width} * 2)));
}

void TestPicture(const FrameBuffer& buffer, uint32_t width, uint32_t height, CaptureFrame& frame) {
  frame.format = kUyvy422;
  frame.width = width;
  frame.height = RowsThatFit(buffer, width, height);
  if (frame.height == 0) return;
  const size_t rowBytes = size_t{width} * 2;
  uint8_t* row = frame.data;
  const uint32_t pairs = width / 2;
  for (uint32_t p = 0; p < pairs; ++p) {
    const uint32_t column = 7 - (8 * p) / pairs;
    uint8_t* pair = row + size_t{p} * 4;
    pair[0] = kBarCb[column];
    pair[1] = kBarY[column];
    pair[2] = kBarCr[column];
    pair[3] = kBarY[column];
  }
  std::memset(row + size_t{pairs} * 4, 0, rowBytes - size_t{pairs} * 4);  // the odd pixel of an odd width
  for (uint32_t y = 1; y < frame.height; ++y) std::memcpy(row + y * rowBytes, row, rowBytes);
}

void StandardFrame(State& s, const FrameBuffer& buffer, uint32_t width, uint32_t height, CaptureFrame& frame) {
  frame.format = kRgb565;
  frame.width = width;
  frame.height = RowsThatFit(buffer, width, height);
  if (frame.height == 0) return;
  if (platform::ScreenGrabber* grabber = Grabber(s)) {
    grabber->GrabRgb565(frame.data, width, frame.height, buffer.capacity);
  } else {
    std::memset(frame.data, 0, size_t{width} * frame.height * 2);  // no display: black
  }
}

bool AdvancedFrame(State& s, const FrameBuffer& buffer, CaptureFrame& frame) {
  const SettingsTable* settings = s.settings;
  if (settings == nullptr || Value(settings->ScreenCaptureMethod) != kMethodAdvanced) return false;
  LcdPlaneReader* reader = s.planeReader.load();
  if (reader == nullptr) return false;
  reader->RefreshPlanes();
  for (int index : {kOverlay2, kOverlay1, kBasePlane}) {
    if (PlaneToFrame(reader->plane(index), index, buffer.capacity, frame)) return true;
  }
  return false;
}

void ProduceFrame() {
  State& s = TheState();
  Pace(s);
  if (s.control.stopRequested()) return;
  const std::shared_ptr<FrameBuffer> buffer = CurrentBuffer(s);
  const FrameCallback callback = s.control.callback();
  if (!buffer || callback == nullptr) return;

  CaptureFrame frame{0, 0, kRgb565, buffer->bytes.get()};
  const uint32_t width = s.width;
  const uint32_t height = s.height;
  if (s.screenRecording) {
    if (!AdvancedFrame(s, *buffer, frame)) StandardFrame(s, *buffer, width, height, frame);
  } else {
    TestPicture(*buffer, width, height, frame);
  }
  // The renderer crops in place and leaves the cropped size behind: every frame
  // states its own.
  SharedCaptureFrame() = frame;
  int32_t unused = 0;
  callback(frame.data, static_cast<uint32_t>(FrameByteSize(frame.width, frame.height, frame.format)), &unused);
}

int32_t Init(int32_t* sensor) {
  State& s = TheState();
  if (s.opened) return 0;
  size_t capacity = kMinimumFrameBufferBytes;
  if (s.screenRecording) {
    if (platform::ScreenGrabber* grabber = Grabber(s)) {
      capacity = std::max(capacity, size_t{grabber->width()} * grabber->height() * 2);
    }
  }
  bool ready = s.control.Launch(ProduceFrame);
  if (ready) {
    std::lock_guard lock(s.bufferMutex);
    if (!s.buffer) s.buffer = AllocateFrameBuffer(capacity);
    ready = s.buffer != nullptr;
  }
  if (!ready) {
    if (sensor != nullptr) *sensor = 1;
    s.control.Quit();
    return 0;
  }
  s.opened = true;
  return 1;
}

// A window larger than the buffer (a desktop bigger than at Init, or a frame taller
// than the screen) gets a buffer that holds it; the thread is waiting while Begin
// runs, and keeps its own reference to the old buffer if it is not.
void GrowFrameBuffer(State& s, size_t bytes) {
  {
    std::lock_guard lock(s.bufferMutex);
    if (!s.buffer || s.buffer->capacity >= bytes) return;
  }
  std::shared_ptr<FrameBuffer> larger = AllocateFrameBuffer(bytes);
  if (!larger) return;  // frames are cut to the old buffer
  std::lock_guard lock(s.bufferMutex);
  s.buffer = std::move(larger);
}

int32_t Begin(BeginParams* params) {
  State& s = TheState();
  if (s.started || params == nullptr || params->frameCallback == nullptr) return 1;
  const auto side = [](int32_t first, int32_t last) {
    return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{last} - first + 1, 0, kLongestSide));
  };
  const uint32_t width = side(params->windowLeft, params->windowRight);
  const uint32_t height = side(params->windowTop, params->windowBottom);
  const uint32_t bytes = width * height * 2;
  s.width = width;
  s.height = height;
  GrowFrameBuffer(s, bytes);
  s.control.Start(params->frameCallback, bytes);
  s.started = true;
  return 1;
}

int32_t End() {
  State& s = TheState();
  s.control.Pause();
  s.started = false;
  return 1;
}

int32_t Deinit() {
  State& s = TheState();
  s.control.Quit();
  {
    std::lock_guard lock(s.bufferMutex);
    s.buffer.reset();
  }
  s.opened = false;
  s.started = false;  // the thread is gone: nothing runs after a new Init until Begin
  return 1;
}

int32_t SetProperty(int32_t, int32_t) { return 1; }
int32_t GetProperty(int32_t, int32_t*) { return 1; }
int32_t ReadRegister(int32_t, uint16_t*) { return 1; }
int32_t WriteRegister(int32_t, int32_t) { return 1; }
int32_t FlashLight(int32_t) { return 1; }

}  // namespace

const CaptureBackend& ScreenBackendTable() {
  static const CaptureBackend table{Init,        Begin,        End,           Deinit,    SetProperty,
                                    GetProperty, ReadRegister, WriteRegister, FlashLight};
  return table;
}

FrameSize RecordedScreenSize() {
  platform::ScreenGrabber* grabber = Grabber(TheState());
  if (grabber == nullptr) return FrameSize{0, 0};
  return FrameSize{static_cast<int32_t>(grabber->width()), static_cast<int32_t>(grabber->height())};
}

void SetUpScreenSource(const ScreenSourceSetup& setup) {
  State& s = TheState();
  s.settings = setup.settings;
  s.screenRecording = setup.screenRecording;
  s.planeReader = setup.planeReader;
}

}  // namespace vizora

/*
 * Puts the text of one frame onto the preview picture, item by item, through the shared cursor and
 * colour of a TextContext. DrawOverlayPass steps the blink clock, settles which message is in
 * force, draws it with the touch marks, hint, menu and labels, and ends with the counters of the
 * running mode. While a message shows, the counters on its line are held back. Most choices go by
 * the state sampled with the frame; the touch marks and the hint also look at the live state.
 * LoadFont and SetTextArea must have prepared the context first.
 */
#include "osd/status_overlay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/model/capture_state.h"
#include "core/model/settings_table.h"
#include "osd/menu_tree.h"

namespace vizora {

namespace {

constexpr uint32_t kWhite = 0xFFFF;
constexpr uint32_t kYellow = 0xFFE0;
constexpr uint32_t kGreen = 0x07E0;
constexpr uint32_t kBlue = 0x001F;
constexpr uint32_t kRed = 0xF800;

constexpr uint32_t kBlinkMs = 500;

// The two wide marks of the font: where a tap ends the program and where it turns the layout.
constexpr char kExitMark[] = "\x7f";
constexpr char kTurnMark[] = "\x80";

constexpr const char* kScreenRecordingHint[] = {"To start screen capture,", "press 'Action' button.",
                                                "Trovix will be minimized.", "To stop capture,", "run Trovix again."};
// The hint is centred as one block, so its lines share a left edge: on 40 columns it starts at (40
// - 30) / 2 = 5.
constexpr int32_t kHintWidth = 30;
constexpr int32_t kHintFirstLine = 4;
constexpr int32_t kAboutWidth = 23;

bool IsIdleOrAbout(int32_t state) {
  return state == static_cast<int32_t>(CaptureState::kIdle) || state == static_cast<int32_t>(CaptureState::kAbout);
}

// Text of the pass is formatted into a short local buffer, never used as a format itself.
[[gnu::format(printf, 5, 6)]] void DrawAt(TextContext& text, int32_t column, int32_t line, uint32_t colour,
                                          const char* format, ...) {
  char buffer[100];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  text.colour = colour;
  // Right-aligned callers can arrive at a negative column on a narrow grid, such as 6 - 8 = -2.
  // DrawText would draw nothing there, so the text starts at the left edge instead.
  text.column = std::max(column, 0);
  text.line = line;
  DrawText(text, buffer);
}

// Centres a block of `width` columns, or starts it at the left edge on a narrow grid.
int32_t CentredColumn(int32_t columns, int32_t width) { return columns > width ? (columns - width) / 2 : 0; }

// Drops the message once its time is up; the message in force after that, or null.
const char* CurrentMessage(StatusMessage& message, uint32_t frameTick) {
  const char* text = message.text;
  if (text == nullptr) return nullptr;
  // The first pass that sees the flag clears it, so such a message is timed from its first
  // drawing, not from when it was set.
  if (message.startsWhenDrawn.exchange(false)) message.start = frameTick;
  const uint32_t duration = message.duration;
  // A duration of 0 means no time limit.
  if (duration != 0 && frameTick - message.start > duration) {
    // Only this message: one set in the meantime by another thread stays.
    message.text.compare_exchange_strong(text, nullptr);
    // Also reached when the exchange failed: the newer message is picked up by the next pass.
    return nullptr;
  }
  return text;
}

void DrawAbout(TextContext& text, int32_t columns, bool screenRecording) {
  const int32_t column = CentredColumn(columns, kAboutWidth);
  DrawAt(text, column, 1, kBlue, "%s", screenRecording ? "Marvane Trovix" : "Marvane Vizora");
  DrawAt(text, column, 4, kYellow, "%s", screenRecording ? "Version 1.1b2" : "Version 1.14r2");
}

void DrawVideoLines(TextContext& text, const BlinkClock& blink, const OverlayFrame& frame, bool messageShown,
                    const VideoProgress& video) {
  const int32_t columns = static_cast<int32_t>(text.columns);
  const int32_t lastLine = static_cast<int32_t>(text.lines) - 1;
  const bool capturing = frame.stateSnapshot == static_cast<int32_t>(CaptureState::kCapturing);
  if (!messageShown) {
    if (blink.on) {
      const bool paused = frame.stateSnapshot == static_cast<int32_t>(CaptureState::kChoosing);
      DrawAt(text, 1, lastLine, kRed, "%s", paused ? "Paused " : "Rec ");
    } else if (!video.soundOn && capturing) {
      DrawAt(text, 1, lastLine, kYellow, "nosnd");
    }
    // Length of the recording itself, not the time gone by: 450 frames at 40 ms make 18000 ms,
    // shown as 18s. The 64-bit product keeps a long recording from overflowing.
    const uint64_t lengthMs = uint64_t{video.framesWritten} * video.frameIntervalMs;
    DrawAt(text, 8, lastLine, kGreen, "%us", static_cast<unsigned>(lengthMs / 1000));
  }
  if (capturing) {
    uint32_t elapsed = frame.frameTick - video.startTick;
    // Keeps the division below from dividing by zero on a frame that carries the start tick
    // itself.
    if (elapsed == 0) elapsed = 1;
    // Adding half the divisor rounds to nearest: 150 frames in 10100 ms give 155050 / 10100 = 15.
    // The cap of 99 keeps the text within the six cells left at the edge.
    const uint64_t rate = std::min<uint64_t>((uint64_t{video.framesCaptured} * 1000 + elapsed / 2) / elapsed, 99);
    DrawAt(text, columns - 6, 0, kGreen, "fps:%u", static_cast<unsigned>(rate));
  }
}

void DrawIntervalLine(TextContext& text, const BlinkClock& blink, const IntervalProgress& interval) {
  const int32_t lastLine = static_cast<int32_t>(text.lines) - 1;
  if (blink.on) DrawAt(text, 1, lastLine, kRed, "Shoots:");
  DrawAt(text, 9, lastLine, kGreen, "%d", static_cast<int>(interval.shotsTaken));
  const int32_t remaining = interval.framesToAccumulate;
  if (remaining > 1) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, " (%d)", remaining);
    // Continues at the cursor that DrawAt left behind the shot count, in the same green.
    DrawText(text, buffer);
  }
}

void DrawWebcamLine(TextContext& text, const WebcamProgress& webcam) {
  const int32_t lastLine = static_cast<int32_t>(text.lines) - 1;
  if (!webcam.connected) {
    DrawAt(text, 1, lastLine, kYellow, "Connecting.. %d", static_cast<int>(webcam.attempts) + 1);
    return;
  }
  // Copied so that the zero test and the division use one value. Bytes per millisecond equal
  // thousands of bytes per second: 48000 bytes in 2000 ms show 24.
  const uint32_t time = webcam.sendingTimeMs;
  DrawAt(text, 1, lastLine, kYellow, "Webcam %u kb/s", time == 0 ? 0u : static_cast<unsigned>(webcam.bytesSent / time));
}

}  // namespace

void DrawOverlayPass(TextContext& text, BlinkClock& blink, const OverlayFrame& frame, const MenuTree& menus,
                     StatusMessage& message, const CaptureProgress& progress) {
  // Leaving before the message is looked at keeps its time from starting while nothing can be
  // drawn.
  if (text.origin == nullptr || text.strip == nullptr) return;
  const int32_t columns = static_cast<int32_t>(text.columns);
  const int32_t lastLine = static_cast<int32_t>(text.lines) - 1;

  // Unsigned subtraction survives the wrap of the tick: from 0xFFFFFF00 to 0x00000100 is 512 ms,
  // which flips the phase.
  if (frame.frameTick - blink.lastToggle > kBlinkMs) {
    blink.lastToggle = frame.frameTick;
    blink.on = !blink.on;
  }

  const MenuNode* menu = menus.current;
  const bool menuShown = menus.shown;
  const bool idleSnapshot = frame.stateSnapshot == static_cast<int32_t>(CaptureState::kIdle);

  const char* shownMessage = CurrentMessage(message, frame.frameTick);
  // A standing message gives way to the lines of a capture in progress.
  if (shownMessage == nullptr && idleSnapshot) shownMessage = message.standing;
  if (shownMessage != nullptr) DrawAt(text, 1, lastLine, kYellow, "%s", shownMessage);
  if (!frame.smartphone && IsIdleOrAbout(frame.liveState) && menu != nullptr) {
    DrawAt(text, columns - 3, 0, kWhite, "%s", kExitMark);
    // The turn mark takes the cells where a message starts, so it waits until none is shown.
    if (!menuShown && idleSnapshot && shownMessage == nullptr) DrawAt(text, 1, lastLine, kWhite, "%s", kTurnMark);
  }

  if (frame.screenRecording && !menuShown && IsIdleOrAbout(frame.liveState) && menu != nullptr && idleSnapshot) {
    const int32_t column = CentredColumn(columns, kHintWidth);
    int32_t line = kHintFirstLine;
    for (const char* hint : kScreenRecordingHint) DrawAt(text, column, line++, kBlue, "%s", hint);
  }

  if (frame.stateSnapshot == static_cast<int32_t>(CaptureState::kAbout)) {
    DrawAbout(text, columns, frame.screenRecording);
    // The message and marks drawn above stay; menu, labels and counters are left out.
    return;
  }

  if (menuShown && menu != nullptr) DrawMenu(text, menus, *menu, frame.conversionMs);

  if (frame.stateSnapshot != static_cast<int32_t>(CaptureState::kChoosing) && !menuShown) {
    DrawAt(text, 0, 0, kGreen, "%s", frame.modeLabel);
  }

  const int32_t sizeLength = static_cast<int32_t>(std::char_traits<char>::length(frame.sizeLabel));
  DrawAt(text, columns - sizeLength, lastLine, kGreen, "%s", frame.sizeLabel);

  if (idleSnapshot) {
    // Eight cells from the edge leave five before the exit mark. The frame rate uses this corner
    // too, but idle frames return before reaching it.
    DrawAt(text, columns - 8, 0, kGreen, "%s", frame.zoomLabel);
    return;
  }

  const bool messageShown = shownMessage != nullptr;
  switch (frame.modeSnapshot) {
    case kModeVideo:
      // Called even under a message, since the frame rate sits on the top line; messageShown holds
      // back the bottom one.
      DrawVideoLines(text, blink, frame, messageShown, progress.video);
      break;
    case kModeInterval:
      if (!messageShown) DrawIntervalLine(text, blink, progress.interval);
      break;
    case kModeWebcam:
      if (!messageShown && frame.stateSnapshot == static_cast<int32_t>(CaptureState::kCapturing)) {
        DrawWebcamLine(text, progress.webcam);
      }
      break;
    default:
      break;
  }
}

}  // namespace vizora

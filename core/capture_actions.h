#pragma once
// What the Action key starts and stops: photos, movies, interval series and the
// webcam stream, and the choices of the two "Choose action" menus. Runs on the
// user-interface thread; the frame consumer on the capture thread writes the frames.

#include <cstdint>
#include <string>

#include "platform/event.h"

namespace vizora {

inline constexpr uint32_t kSnapshotWaitMs = 8192;

// What the capture actions ask of the application around them; each may be empty.
struct CaptureServices {
  // Leaves full screen and minimises (the screen-recording mode captures behind other programs).
  void (*minimizeWindow)(bool closeCamera);
  // Opens a file with the desktop's program for it; true when that was started.
  bool (*openWithShell)(const std::string& path);
  // Runs the stop routine on the user-interface thread (final: the series failed).
  void (*postStop)(bool final);
  // Waits for the capture thread's answer to a snapshot request; true when it came
  // within the time. Empty: the event's own wait (tests put a clock of their own here).
  bool (*waitForSnapshot)(platform::Event& answered, uint32_t timeoutMs) = nullptr;
};

void SetCaptureServices(const CaptureServices& services);

// The Action key with the menu hidden, or any key while capturing.
bool CaptureAction(int32_t key);
// Action on item `item` of a "Choose action" menu.
bool ChooseAction(int32_t item, bool videoMenu);
// Ends what runs: an interval series, or a photo (final: back to the live picture,
// else to the photo's choices). Always true.
bool StopRoutine(bool final);
// From another thread: the stop routine, on the user-interface thread.
void PostStopRoutine(bool final);

// Asks the capture thread to write the next frame and waits for it up to `timeoutMs`;
// true when it was written.
bool TakeSnapshot(uint32_t timeoutMs = kSnapshotWaitMs);

}  // namespace vizora

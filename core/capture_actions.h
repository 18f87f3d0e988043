#pragma once
// What the Action key starts and stops: photos, movies, interval series and the
// webcam stream, and the choices of the two "Choose action" menus. Runs on the
// user-interface thread; the frame consumer on the capture thread writes the frames.

#include <cstdint>

namespace vizora {

struct Program;

inline constexpr uint32_t kSnapshotWaitMs = 8192;

// The Action key with the menu hidden, or any key while capturing.
bool CaptureAction(Program& program, int32_t key);
// Action on item `item` of a "Choose action" menu.
bool ChooseAction(Program& program, int32_t item, bool videoMenu);
// Ends what runs: an interval series, or a photo (final: back to the live picture,
// else to the photo's choices). Always true.
bool StopRoutine(Program& program, bool final);

// Asks the capture thread to write the next frame and waits for it up to `timeoutMs`;
// true when it was written.
bool TakeSnapshot(Program& program, uint32_t timeoutMs = kSnapshotWaitMs);

}  // namespace vizora

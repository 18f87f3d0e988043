#pragma once
// The receiver's window: the newest picture, scaled to the window with its aspect
// kept, at the sender's picture size until the user resizes it; frames per second and
// kb/s in the title. Runs on the main thread (SDL wants its window there).

#include <cstdint>

#include "receiver/frame_hub.h"

namespace vizora::receiver {

// Call from any thread when the hub has a new picture; wakes the window.
void NotifyPictureWindow();

// Shows pictures until the window is closed or the process is asked to end (SIGINT,
// SIGTERM). False when no window could be opened (the cause is printed).
bool RunPictureWindow(const FrameHub& hub, uint16_t senderPort);
// Ends SDL once no thread calls NotifyPictureWindow any more.
void ClosePictureWindow();

}  // namespace vizora::receiver

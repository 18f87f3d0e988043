#pragma once
// Keeps the screen lit while Vizora has the user's attention and `Backlight` is
// "Always On": the screen saver and the display's power saving are held off. The
// desktop's own time-outs are never changed, so giving its behaviour back is letting
// go of that hold: on deactivation, at exit and with "Normal".
//
// All on the user-interface thread.

#include <cstdint>

#include "platform/display.h"

namespace vizora {

struct BacklightKeeper {
  platform::Display* display = nullptr;  // whose screen is held lit
};

// Start-up: the display whose screen the keeper holds lit. Until this is called (or
// with null) the other calls do nothing.
void SaveBacklight(BacklightKeeper& keeper, platform::Display* display);
// `Value`(`Backlight`): 0 "Normal", 1 "Always On".
void ApplyBacklight(BacklightKeeper& keeper, int32_t value);
void RestoreBacklight(BacklightKeeper& keeper);

}  // namespace vizora

/*
 * Passes the stay-awake choice to one display it does not own; restoring is applying 0, sharing
 * the null check.
 */
#include "app/backlight.h"

namespace vizora {

void SaveBacklight(BacklightKeeper& keeper, platform::Display* display) { keeper.display = display; }

void ApplyBacklight(BacklightKeeper& keeper, int32_t value) {
  if (keeper.display != nullptr) keeper.display->SetAlwaysAwake(value != 0);
}

void RestoreBacklight(BacklightKeeper& keeper) { ApplyBacklight(keeper, 0); }

}  // namespace vizora

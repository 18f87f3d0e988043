#include "app/backlight.h"

namespace vizora {

namespace {
platform::Display* litDisplay = nullptr;
}

void SaveBacklight(platform::Display* display) { litDisplay = display; }

void ApplyBacklight(int32_t value) {
  if (litDisplay != nullptr) litDisplay->SetAlwaysAwake(value != 0);
}

void RestoreBacklight() { ApplyBacklight(0); }

}  // namespace vizora

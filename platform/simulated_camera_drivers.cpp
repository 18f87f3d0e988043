/*
 * Turns two environment variables into a pair of simulated cameras and enters them as stream
 * drivers under their device names. Picture and faults are read once, at registration, and both
 * cameras get the same ones. The fault text is first parsed into a plain struct, which is then
 * applied to each driver through their common base class. Unregistering goes by device name alone,
 * so it needs nothing from the returned pair.
 */
#include "platform/simulated_camera_drivers.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/dsc_protocol.h"
#include "platform/lcm_protocol.h"

namespace vizora::platform {

namespace {

// A number after "name=", or `otherwise` when there is none; false when it is no number.
bool NumberAfter(const std::string& token, size_t nameLength, long otherwise, long& value) {
  if (token.size() == nameLength) {
    value = otherwise;
    return true;
  }
  if (token[nameLength] != '=') return false;
  char* end = nullptr;
  value = std::strtol(token.c_str() + nameLength + 1, &end, 10);
  // Refuses an empty number, trailing characters and values outside 0 to 600000. "fail-frames=-1"
  // is therefore unknown, and only the bare name yields -1.
  return end != token.c_str() + nameLength + 1 && *end == '\0' && value >= 0 && value <= 600000;
}

}  // namespace

DriverFaults ParseDriverFaults(const char* text) {
  DriverFaults faults;
  if (text == nullptr) return faults;
  std::istringstream list(text);
  std::string token;
  // A later fault overwrites an earlier one of the same name: "fail-frames=3,,fail-frames=5" ends
  // with 5, the empty item being skipped.
  while (std::getline(list, token, ',')) {
    long value = 0;
    if (token.empty()) continue;
    if (token == "fail-open") {
      faults.failOpen = true;
    } else if (token.rfind("fail-frames", 0) == 0 && NumberAfter(token, 11, -1, value)) {
      faults.failFrames = static_cast<int>(value);
    } else if (token.rfind("block-frames=", 0) == 0 && NumberAfter(token, 12, 0, value)) {
      faults.blockMs = static_cast<uint32_t>(value);
    } else {
      std::fprintf(stderr, "vizora: VIZORA_DRIVER_FAULTS: unknown fault \"%s\"\n", token.c_str());
    }
  }
  return faults;
}

void ApplyDriverFaults(SimulatedCameraDriver& driver, const DriverFaults& faults) {
  driver.FailOpens(faults.failOpen);
  driver.FailFrames(faults.failFrames);
  driver.BlockFrames(faults.blockMs, faults.blockMs > 0 ? -1 : 0);
}

SimulatedCameraDrivers RegisterSimulatedCameraDrivers() {
  SimulatedCameraSetup setup;
  if (const char* picture = std::getenv("VIZORA_DRIVER_PICTURE")) setup.picturePath = picture;
  setup.keepLog = false;
  SimulatedCameraDrivers drivers{SimulatedDscDriver::Make(setup), SimulatedLcmDriver::Make(setup)};
  const DriverFaults faults = ParseDriverFaults(std::getenv("VIZORA_DRIVER_FAULTS"));
  // Faults go in before registration, so the first opening already meets them.
  ApplyDriverFaults(*drivers.dsc, faults);
  ApplyDriverFaults(*drivers.lcm, faults);
  RegisterStreamDriver(dsc::kDeviceName, drivers.dsc);
  RegisterStreamDriver(lcm::kDeviceName, drivers.lcm);
  return drivers;
}

void UnregisterSimulatedCameraDrivers() {
  UnregisterStreamDriver(dsc::kDeviceName);
  UnregisterStreamDriver(lcm::kDeviceName);
}

}  // namespace vizora::platform

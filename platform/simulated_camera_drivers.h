#pragma once
// The camera drivers of this system: Linux machines have no "DSC1:" or "LCM1:" device,
// so the program registers simulated ones that speak the same protocols. What they
// show and how they misbehave comes from the environment:
//   VIZORA_DRIVER_PICTURE  a binary PPM (P6) the cameras see, stretched over the sensor;
//                          without it a generated scene
//   VIZORA_DRIVER_FAULTS   comma-separated faults of both cameras:
//                            fail-open          the device cannot be opened
//                            fail-frames[=N]    the next N frame requests fail (default: all)
//                            block-frames=MS    every frame request first waits MS ms

#include <memory>

#include "platform/simulated_dsc_driver.h"
#include "platform/simulated_lcm_driver.h"

namespace vizora::platform {

struct SimulatedCameraDrivers {
  std::shared_ptr<SimulatedDscDriver> dsc;
  std::shared_ptr<SimulatedLcmDriver> lcm;
};

// Makes both drivers as the environment says (without a request log) and registers
// them under their device names.
SimulatedCameraDrivers RegisterSimulatedCameraDrivers();
void UnregisterSimulatedCameraDrivers();

struct DriverFaults {
  bool failOpen = false;
  int failFrames = 0;  // -1: every one
  uint32_t blockMs = 0;
};
// Reads a VIZORA_DRIVER_FAULTS text; a fault it does not know is reported and left out.
DriverFaults ParseDriverFaults(const char* text);
void ApplyDriverFaults(SimulatedCameraDriver& driver, const DriverFaults& faults);

}  // namespace vizora::platform

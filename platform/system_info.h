#pragma once
// What the machine says about itself, for device detection. Each query reads the
// real source and can be overridden by an environment variable, so that every
// device model can be tried on any machine:
//   VIZORA_OEM_INFO        the maker's model text   (else the device-tree model, else the DMI product name)
//   VIZORA_PLATFORM_TYPE   "SmartPhone" or another  (else "SmartPhone" when no pointing device is attached)
//   VIZORA_CPUINFO         the processor text       (else the model lines of /proc/cpuinfo)
// An empty result means the query failed.

#include <optional>
#include <string>

namespace vizora::platform {

std::optional<std::string> OemInfo();
std::optional<std::string> PlatformType();
std::optional<std::string> ProcessorText();

// The decisions behind PlatformType and ProcessorText, on the text of
// /proc/bus/input/devices and /proc/cpuinfo.
std::optional<std::string> PlatformTypeFromInputDevices(const std::string& devices);
std::string ProcessorTextFromCpuInfo(const std::string& cpuinfo);

}  // namespace vizora::platform

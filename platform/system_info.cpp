#include "platform/system_info.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vizora::platform {

namespace {

std::optional<std::string> FromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Sysfs and device-tree texts end in a newline or a NUL.
std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> OemInfo() {
  if (auto value = FromEnvironment("VIZORA_OEM_INFO")) return value;
  for (const char* path : {"/proc/device-tree/model", "/sys/class/dmi/id/product_name"}) {
    if (auto text = ReadFile(path)) return TrimEnd(*text);
  }
  return std::nullopt;
}

std::optional<std::string> PlatformTypeFromInputDevices(const std::string& devices) {
  // Each device is a block of lines; its "H: Handlers=" line names mouseN for mice,
  // touchpads and touch screens alike. A list without any device at all (a container
  // or a virtual machine without input) tells nothing, which counts as a failed query.
  bool anyDevice = false;
  std::istringstream lines(devices);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("I:", 0) == 0) anyDevice = true;
    if (line.rfind("H:", 0) == 0 && line.find("mouse") != std::string::npos) return "PocketPC";
  }
  if (!anyDevice) return std::nullopt;
  return "SmartPhone";
}

std::optional<std::string> PlatformType() {
  if (auto value = FromEnvironment("VIZORA_PLATFORM_TYPE")) return value;
  const auto devices = ReadFile("/proc/bus/input/devices");
  if (!devices) return std::nullopt;
  return PlatformTypeFromInputDevices(*devices);
}

std::string ProcessorTextFromCpuInfo(const std::string& cpuinfo) {
  // x86 names the core in "model name", ARM kernels in "Processor" or "model name"
  // and the system-on-chip in "Hardware"; MIPS in "cpu model".
  std::string text;
  std::istringstream lines(cpuinfo);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != "model name" && key != "Processor" && key != "Hardware" && key != "cpu model") continue;
    std::string value = TrimEnd(line.substr(colon + 1));
    value.erase(0, value.find_first_not_of(" \t"));
    if (value.empty() || text.find(value) != std::string::npos) continue;  // the same line for every core
    if (!text.empty()) text += '\n';
    text += value;
  }
  return text;
}

std::optional<std::string> ProcessorText() {
  if (auto value = FromEnvironment("VIZORA_CPUINFO")) return value;
  const auto cpuinfo = ReadFile("/proc/cpuinfo");
  if (!cpuinfo) return std::nullopt;
  return ProcessorTextFromCpuInfo(*cpuinfo);
}

}  // namespace vizora::platform

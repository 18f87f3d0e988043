/*
 * Keeps the process-wide table of drivers and routes calls to them. Lookups copy shared pointers
 * under the mutex and call the driver after releasing it, so a driver may itself register or
 * unregister names during a call, and one unregistered meanwhile stays alive until its call
 * returns.
 */
#include "platform/stream_device.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace vizora::platform {

namespace {

struct DeviceNames {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::shared_ptr<StreamDriver>, std::less<>> drivers;
};

DeviceNames& Names() {
  // Built on first use, so registering from another file's static initialisers works.
  static DeviceNames names;
  return names;
}

std::shared_ptr<StreamDriver> DriverCalled(std::string_view name) {
  DeviceNames& names = Names();
  std::lock_guard lock(names.mutex);
  const auto found = names.drivers.find(name);
  return found != names.drivers.end() ? found->second : nullptr;
}

}  // namespace

void RegisterStreamDriver(const std::string& name, std::shared_ptr<StreamDriver> driver) {
  DeviceNames& names = Names();
  std::lock_guard lock(names.mutex);
  names.drivers[name] = std::move(driver);
}

void UnregisterStreamDriver(const std::string& name) {
  DeviceNames& names = Names();
  std::lock_guard lock(names.mutex);
  names.drivers.erase(name);
}

std::shared_ptr<StreamDevice> OpenStreamDevice(std::string_view name, const DeviceAccess& access) {
  // The driver opens outside the lock: it may take its time, and other names stay usable.
  const std::shared_ptr<StreamDriver> driver = DriverCalled(name);
  if (driver == nullptr) {
    std::fprintf(stderr, "vizora: no device \"%.*s\"\n", static_cast<int>(name.size()), name.data());
    return nullptr;
  }
  return driver->Open(access);
}

bool SendKernelControl(uint32_t code) {
  std::vector<std::shared_ptr<StreamDriver>> drivers;
  {
    DeviceNames& names = Names();
    std::lock_guard lock(names.mutex);
    // The map is sorted, so drivers are asked in order of name, and the first to accept ends the
    // search.
    for (const auto& [name, driver] : names.drivers) drivers.push_back(driver);
  }
  for (const std::shared_ptr<StreamDriver>& driver : drivers) {
    if (driver->KernelControl(code)) return true;
  }
  return false;
}

}  // namespace vizora::platform

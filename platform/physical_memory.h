#pragma once
// Physical memory made readable: the LCD controller's registers, its DMA descriptors
// and the display planes they point at.
//
// Callers ask for windows that start on a 256-byte boundary (the controller's
// descriptors and planes are found that way, the wanted byte lying some bytes into
// the window). On the device the windows come from /dev/mem; tests put a simulated
// controller behind the same interface.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vizora::platform {

class PhysicalMemory {
 public:
  virtual ~PhysicalMemory() = default;
  // Makes `length` bytes from `physicalStart` readable. Null when they cannot be.
  virtual const uint8_t* Map(uint32_t physicalStart, size_t length) = 0;
  // Gives back a window; `mapping` is what Map returned.
  virtual void Release(const uint8_t* mapping) = 0;
};

// Physical memory through a memory device file (normally /dev/mem; any file whose
// offsets stand for physical addresses works the same way). Null, with the cause
// printed, when the file cannot be opened.
std::unique_ptr<PhysicalMemory> OpenPhysicalMemory(const char* path = "/dev/mem");

}  // namespace vizora::platform

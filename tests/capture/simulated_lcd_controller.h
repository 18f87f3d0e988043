#pragma once
// A PXA27x LCD controller in simulated physical memory: the register window, DMA frame
// descriptors and plane memory that a test lays out, behind the physical-memory
// interface the plane reader maps through.
//
// Memory is backed only where a test put something, each stretch exactly as long as
// the test said, so a read past a mapping shows under AddressSanitizer. Windows must
// start on 256-byte boundaries and lie inside one backed stretch, as on the device.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/lcd_plane_reader.h"
#include "platform/physical_memory.h"

namespace vizora::testing {

class SimulatedLcdController final : public platform::PhysicalMemory {
 public:
  SimulatedLcdController();

  void SetRegister(uint32_t offset, uint32_t value);
  // Backs `bytes` bytes of physical memory from `address`; returns them for filling.
  uint8_t* AddMemory(uint32_t address, size_t bytes);
  // Writes a 16-byte frame descriptor at `address` (backing it if needed).
  void SetDescriptor(uint32_t address, uint32_t source, uint32_t length);
  // Points descriptor register `fdadr` at a frame of `length` bytes at `source`
  // (backed for `backed` bytes, default all of it) through a descriptor at
  // `descriptor`. Returns the frame memory.
  uint8_t* AttachFrame(uint32_t fdadr, uint32_t descriptor, uint32_t source, uint32_t length, size_t backed = SIZE_MAX);

  const uint8_t* Map(uint32_t physicalStart, size_t length) override;
  void Release(const uint8_t* mapping) override;

  size_t liveMappings() const { return live_.size(); }
  int misalignedRequests() const { return misaligned_; }
  int unknownReleases() const { return unknownReleases_; }

 private:
  struct Stretch {
    uint32_t start;
    std::unique_ptr<uint8_t[]> bytes;
    size_t length;
  };
  Stretch* Find(uint32_t address, size_t length);

  std::vector<Stretch> memory_;
  std::vector<const uint8_t*> live_;
  int misaligned_ = 0;
  int unknownReleases_ = 0;
};

// A reader over a simulated controller. The controller outlives the reader, so a test
// can see what the reader gave back when it went.
struct SimulatedReader {
  std::shared_ptr<SimulatedLcdController> controller;
  std::unique_ptr<LcdPlaneReader> reader;
};
SimulatedReader MakeSimulatedReader();

}  // namespace vizora::testing

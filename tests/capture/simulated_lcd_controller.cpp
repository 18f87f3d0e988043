#include "simulated_lcd_controller.h"

#include <algorithm>
#include <cstring>

namespace vizora::testing {

namespace {
void PutWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
}  // namespace

SimulatedLcdController::SimulatedLcdController() { AddMemory(lcd::kPhysicalBase, lcd::kRegisterWindowBytes); }

SimulatedLcdController::Stretch* SimulatedLcdController::Find(uint32_t address, size_t length) {
  for (Stretch& stretch : memory_) {
    if (address >= stretch.start && address - stretch.start + length <= stretch.length) return &stretch;
  }
  return nullptr;
}

uint8_t* SimulatedLcdController::AddMemory(uint32_t address, size_t bytes) {
  // Stretches start on a 256-byte boundary: that is where a window onto them begins.
  const uint32_t start = address & ~0xFFu;
  Stretch stretch{start, std::make_unique<uint8_t[]>(bytes + (address - start)), bytes + (address - start)};
  uint8_t* data = stretch.bytes.get() + (address - start);
  memory_.push_back(std::move(stretch));
  return data;
}

void SimulatedLcdController::SetRegister(uint32_t offset, uint32_t value) {
  PutWord(Find(lcd::kPhysicalBase, lcd::kRegisterWindowBytes)->bytes.get() + offset, value);
}

void SimulatedLcdController::SetDescriptor(uint32_t address, uint32_t source, uint32_t length) {
  Stretch* stretch = Find(address, lcd::kDescriptorBytes);
  uint8_t* at = stretch != nullptr ? stretch->bytes.get() + (address - stretch->start) : AddMemory(address, 16);
  PutWord(at + 0, 0);  // next descriptor: the reader does not follow chains
  PutWord(at + lcd::kDescriptorSource, source);
  PutWord(at + 8, 0x1234);  // frame id
  // The length sits in bits 18-2; the bits around it belong to other fields.
  PutWord(at + lcd::kDescriptorCommand, (length & lcd::kCommandLengthMask) | 0xFFF80003u);
}

uint8_t* SimulatedLcdController::AttachFrame(uint32_t fdadr, uint32_t descriptor, uint32_t source, uint32_t length,
                                             size_t backed) {
  SetDescriptor(descriptor, source, length);
  // The low four bits of a descriptor register are not part of the address.
  SetRegister(fdadr, descriptor | 0x5);
  return AddMemory(source, std::min<size_t>(backed, length));
}

const uint8_t* SimulatedLcdController::Map(uint32_t physicalStart, size_t length) {
  if (physicalStart % lcd::kMappingAlignment != 0) {
    ++misaligned_;
    return nullptr;
  }
  Stretch* stretch = Find(physicalStart, length);
  if (stretch == nullptr) return nullptr;
  const uint8_t* mapping = stretch->bytes.get() + (physicalStart - stretch->start);
  live_.push_back(mapping);
  return mapping;
}

void SimulatedLcdController::Release(const uint8_t* mapping) {
  const auto found = std::find(live_.begin(), live_.end(), mapping);
  if (found == live_.end()) {
    ++unknownReleases_;
    return;
  }
  live_.erase(found);
}

namespace {

// What the reader owns: a way through to the controller the test holds.
class ControllerLink final : public platform::PhysicalMemory {
 public:
  explicit ControllerLink(std::shared_ptr<SimulatedLcdController> controller) : controller_(std::move(controller)) {}
  const uint8_t* Map(uint32_t physicalStart, size_t length) override { return controller_->Map(physicalStart, length); }
  void Release(const uint8_t* mapping) override { controller_->Release(mapping); }

 private:
  std::shared_ptr<SimulatedLcdController> controller_;
};

}  // namespace

SimulatedReader MakeSimulatedReader() {
  auto controller = std::make_shared<SimulatedLcdController>();
  return SimulatedReader{controller, std::make_unique<LcdPlaneReader>(std::make_unique<ControllerLink>(controller))};
}

}  // namespace vizora::testing

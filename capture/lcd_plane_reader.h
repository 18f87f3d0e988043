#pragma once
// The screen as the PXA27x LCD controller shows it: the base plane and two overlays,
// found through the controller's registers and DMA frame descriptors in physical
// memory, and converted into a frame.
//
// The reader keeps at most one plane mapped: the topmost enabled one (overlay 2 over
// overlay 1 over the base plane), with the geometry read when it was mapped, until its
// enable bit clears or another plane takes over. Only the capture thread uses it while
// capture runs; device detection creates it before that thread exists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/frame.h"
#include "platform/physical_memory.h"

namespace vizora {

// The controller's registers, as offsets from its physical base.
namespace lcd {
inline constexpr uint32_t kPhysicalBase = 0x44000000;
inline constexpr size_t kRegisterWindowBytes = 4096;
inline constexpr uint32_t kLccr1 = 0x004;   // 9-0: base width - 1
inline constexpr uint32_t kLccr2 = 0x008;   // 9-0: base height - 1
inline constexpr uint32_t kLccr3 = 0x00C;   // 26-24 bpp code, 29 adds 8, 31-30 pixel format
inline constexpr uint32_t kOvl1c1 = 0x050;  // 31 enabled, 23-20 bpp code, 19-10 height - 1, 9-0 width - 1
inline constexpr uint32_t kOvl1c2 = 0x060;  // 19-10 y, 9-0 x
inline constexpr uint32_t kOvl2c1 = 0x070;  // as OVL1C1
inline constexpr uint32_t kOvl2c2 = 0x080;  // 22-20 format, 19-10 y, 9-0 x
inline constexpr uint32_t kFdadr0 = 0x200;  // base plane descriptor
inline constexpr uint32_t kFdadr1 = 0x210;  // overlay 1
inline constexpr uint32_t kFdadr2 = 0x220;  // overlay 2, RGB or Y
inline constexpr uint32_t kFdadr3 = 0x230;  // overlay 2, Cb
inline constexpr uint32_t kFdadr4 = 0x240;  // overlay 2, Cr

// A DMA frame descriptor: 16 bytes.
inline constexpr uint32_t kDescriptorBytes = 16;
inline constexpr uint32_t kDescriptorSource = 4;    // physical address of the frame
inline constexpr uint32_t kDescriptorCommand = 12;  // bits 18-2: frame length in bytes
inline constexpr uint32_t kCommandLengthMask = 0x0007FFFC;

// Physical windows start on 256-byte boundaries.
inline constexpr uint32_t kMappingAlignment = 256;
}  // namespace lcd

enum PlaneIndex : int { kBasePlane = 0, kOverlay1 = 1, kOverlay2 = 2 };

// Pixel formats of a plane.
enum PlaneFormat : uint32_t {
  kPlaneRgb = 0,
  kPlanePackedYcbcr444 = 1,  // 4 bytes per pixel: Y, Cb, Cr, unused
  kPlanePlanar444 = 2,
  kPlanePlanar422 = 3,
  kPlanePlanar420 = 4,
};

// A mapped stretch of plane memory.
struct FrameMemory {
  const uint8_t* mapping = nullptr;  // what the physical memory layer returned
  const uint8_t* data = nullptr;     // first byte of the frame, inside the mapping
  size_t length = 0;                 // bytes from data
};

struct PlaneRecord {
  bool present = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bppCode = 0;
  uint32_t format = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  FrameMemory pixels;  // the RGB pixels, or the Y plane
  FrameMemory cb;
  FrameMemory cr;
};

class LcdPlaneReader {
 public:
  // Maps the register window through `memory`. Without memory, or when the window
  // cannot be mapped, the register window stays empty and the reader finds no plane.
  explicit LcdPlaneReader(std::unique_ptr<platform::PhysicalMemory> memory);
  ~LcdPlaneReader();
  LcdPlaneReader(const LcdPlaneReader&) = delete;
  LcdPlaneReader& operator=(const LcdPlaneReader&) = delete;

  bool hasRegisterWindow() const { return registers_ != nullptr; }
  const PlaneRecord& plane(int index) const { return planes_.at(static_cast<size_t>(index)); }

  // Brings the plane records up to date with the controller.
  void RefreshPlanes();
  // The frame a descriptor register points at; empty when the descriptor names no
  // frame or the memory cannot be mapped.
  FrameMemory MapFrameMemory(uint32_t descriptorRegister);

 private:
  uint32_t Register(uint32_t offset) const;
  void ReleasePlane(PlaneRecord& plane);
  void Release(FrameMemory& memory);

  std::unique_ptr<platform::PhysicalMemory> memory_;
  const uint8_t* registers_ = nullptr;
  std::array<PlaneRecord, 3> planes_{};
};

// Converts a plane into `frame` (capacity bytes): sets frame.width, height and format
// and fills frame.data. False when the plane is absent or its format is not one the
// recorder reads. Every copy stays within the frame's capacity and the plane's mapped
// length: rows that do not fit the frame are left out (height shrinks), bytes the plane
// memory does not hold come out as zeros.
bool PlaneToFrame(const PlaneRecord& plane, int index, size_t capacity, CaptureFrame& frame);

// The reader for this device, reading physical memory through /dev/mem. Owned by the
// caller (device detection keeps it for the whole run).
LcdPlaneReader* CreateLcdPlaneReader();

}  // namespace vizora

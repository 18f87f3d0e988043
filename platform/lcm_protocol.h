#pragma once
// What the camera driver behind the stream device "LCM1:" understands. Its requests
// mirror a maker's camera library one to one; codes are CTL_CODE(0x9000, function,
// METHOD_BUFFERED, FILE_ANY_ACCESS):
//
//   init           no input; 4 bytes out: the sensor in use
//   deinit         no blocks
//   begin          the Begin record, unchanged (layout below)
//   end            no blocks
//   set property   {id, value} (two 32-bit words)
//   get property   {id}; 4 bytes out: the value
//   take frame     no input; out: a pointer variable that receives the address of one
//                  frame in the driver's memory, with the frame's byte count as the
//                  output length. The frame is lent until "give back".
//   register       read: {0, register} in, 2 bytes out; write: {1, register (8-bit),
//                  value (8-bit), 0, 0} in, nothing out
//   flash light    {mode}: 3 at the start of a snapshot, 4 with each frame while armed
//   give back      no blocks: the lent frame goes back; also "ready for the next"
//
// Around the device the kernel is asked to prepare the display controller for the
// camera (before the device opens) and to take it back (after it closed).
//
// The Begin record is nineteen fields: thirteen 32-bit words, the frame callback, five
// 32-bit words. On handhelds the callback is a 32-bit address and the record 76 bytes;
// on 64-bit systems the callback is a full pointer with its natural alignment, and the
// record 88 bytes with the callback at byte 56. The driver ignores the callback.

#include <cstddef>
#include <cstdint>

namespace vizora::platform::lcm {

inline constexpr char kDeviceName[] = "LCM1:";

inline constexpr uint32_t ControlCode(uint32_t function) { return 0x9000u << 16 | function << 2; }

inline constexpr uint32_t kInit = ControlCode(0x801);
inline constexpr uint32_t kDeinit = ControlCode(0x802);
inline constexpr uint32_t kBegin = ControlCode(0x803);
inline constexpr uint32_t kEnd = ControlCode(0x804);
inline constexpr uint32_t kSetProperty = ControlCode(0x805);
inline constexpr uint32_t kGetProperty = ControlCode(0x806);
inline constexpr uint32_t kTakeFrame = ControlCode(0x807);
inline constexpr uint32_t kRegister = ControlCode(0x808);
inline constexpr uint32_t kFlashLight = ControlCode(0x809);
inline constexpr uint32_t kGiveFrameBack = ControlCode(0x80A);

inline constexpr uint32_t kPrepareDisplayForCamera = 0x01013C40;
inline constexpr uint32_t kReturnDisplayFromCamera = 0x01013C44;

inline constexpr int32_t kRegisterRead = 0;
inline constexpr int32_t kRegisterWrite = 1;
inline constexpr size_t kRegisterRequestBytes = 8;

// The Begin record's 32-bit words before the callback, by index.
enum BeginWord : size_t {
  kExposure = 0,
  kSensorWidth,
  kSensorHeight,
  kWindowLeft,
  kWindowTop,
  kWindowRight,
  kWindowBottom,
  kConstant128,
  kConstant0a,
  kConstant0b,
  kConstant240,
  kConstant320,
  kConstant0c,
};
inline constexpr size_t kWordsBeforeCallback = 13;
inline constexpr size_t kWordsAfterCallback = 5;  // exposure and the window corners again

inline constexpr size_t RoundUp(size_t bytes, size_t alignment) {
  return (bytes + alignment - 1) / alignment * alignment;
}
inline constexpr size_t kBeginCallbackOffset = RoundUp(kWordsBeforeCallback * 4, alignof(void*));
inline constexpr size_t kBeginRecordBytes =
    RoundUp(kBeginCallbackOffset + sizeof(void*) + kWordsAfterCallback * 4, alignof(void*));

}  // namespace vizora::platform::lcm

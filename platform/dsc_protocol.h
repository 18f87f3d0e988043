#pragma once
// What the camera driver behind the stream device "DSC1:" understands: control codes
// that are small plain numbers, property pairs and byte-form configuration commands.
//
//   code 1  get property  input {id, 0} (two 32-bit words); the value comes back in
//                         the second word
//   code 2  set property  input {id, value}; or a byte-form command of 8 or 24 bytes
//   code 3  read a frame  input: the frame memory, its length the frame's byte count;
//                         blocks until the frame is there
//   code 5  start the stream
//   code 6  stop the stream
//
// Byte-form commands (byte 0 names the command; the bytes not named keep what the
// command before them left in the caller's buffer; bytes 6-23 are zero):
//   stream mode       8 bytes  13, 4
//   stream reset      8 bytes  14, 0
//   window           24 bytes   1, 1, size code, 2, window height & 255, window width & 255
//   frame rate        8 bytes  16, 100
//   window again     24 bytes   2, 1, as the window command (sent while streaming)
// The size code names the sensor width: 88 -> 5, 160 -> 1, 176 -> 7, 320 -> 2,
// 352 -> 8, 640 -> 3, 1280 -> 4, any other width -> 0.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vizora::platform::dsc {

inline constexpr char kDeviceName[] = "DSC1:";

inline constexpr uint32_t kGetProperty = 1;
inline constexpr uint32_t kSetProperty = 2;
inline constexpr uint32_t kReadFrame = 3;
inline constexpr uint32_t kStartStream = 5;
inline constexpr uint32_t kStopStream = 6;

inline constexpr size_t kPropertyBytes = 8;
inline constexpr size_t kShortCommandBytes = 8;
inline constexpr size_t kLongCommandBytes = 24;

// Byte 0 of each command, with the byte 1 it carries.
inline constexpr uint8_t kStreamMode = 13, kStreamModeArgument = 4;
inline constexpr uint8_t kStreamReset = 14, kStreamResetArgument = 0;
inline constexpr uint8_t kWindow = 1, kWindowArgument = 1;
inline constexpr uint8_t kFrameRate = 16, kFrameRateArgument = 100;
inline constexpr uint8_t kWindowAgain = 2, kWindowAgainArgument = 1;
inline constexpr uint8_t kWindowByte3 = 2;

struct SensorSize {
  uint8_t code;
  uint32_t width;
  uint32_t height;
};
// The sensor sizes with a code of their own; code 0 is any other width.
inline constexpr std::array<SensorSize, 7> kSensorSizes{
    {{5, 88, 72}, {1, 160, 120}, {7, 176, 144}, {2, 320, 240}, {8, 352, 288}, {3, 640, 480}, {4, 1280, 960}}};

inline constexpr uint8_t SizeCodeOfWidth(int32_t width) {
  for (const SensorSize& size : kSensorSizes) {
    if (static_cast<int64_t>(size.width) == width) return size.code;
  }
  return 0;
}

}  // namespace vizora::platform::dsc

#pragma once
// Clock and sleep. Times in Vizora are millisecond tick counts that wrap every
// 49.7 days; always compare them by subtraction, never with < or >.

#include <cstdint>

namespace vizora::platform {

// Milliseconds since an arbitrary start, from the monotonic clock (never jumps
// when the user changes the wall clock), as a wrapping unsigned 32-bit value.
uint32_t TickCount();

struct LocalTime {
  int year;    // e.g. 2026
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..60
  int millisecond;
};

// The wall clock in the user's time zone (TZ is honoured).
LocalTime CurrentLocalTime();

void SleepMs(uint32_t milliseconds);

}  // namespace vizora::platform

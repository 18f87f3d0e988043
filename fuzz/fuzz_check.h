#pragma once
// A property every input must keep. Broken, it names itself in the sanitizer's report
// (which libFuzzer keeps even when the target's own stderr is closed) and aborts, so
// libFuzzer saves the input as a crash.
#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                         \
  do {                                                                                                \
    if (!(condition)) {                                                                               \
      char fuzzCheckText[256];                                                                        \
      std::snprintf(fuzzCheckText, sizeof fuzzCheckText, "%s:%d: broken: %s", __FILE__, __LINE__, #condition); \
      __sanitizer_report_error_summary(fuzzCheckText);                                                \
      std::abort();                                                                                   \
    }                                                                                                 \
  } while (false)

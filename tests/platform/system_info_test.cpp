/*
 * Checks how the device's type and processor are read from text in the style of Linux's input
 * device and processor lists. The parsers get such text directly, so the results don't depend on
 * the machine; the last test goes through the environment variables that override the real
 * queries.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system_info.h"

namespace vizora::platform {
namespace {

TEST(PlatformType, DevicesWithAPointerAreNotSmartphones) {
  const char* withMouse =
      "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
      "N: Name=\"AT Translated Set 2 keyboard\"\n"
      "H: Handlers=sysrq kbd event0 leds\n\n"
      "I: Bus=0018 Vendor=04f3 Product=3057 Version=0100\n"
      "N: Name=\"Touchscreen\"\n"
      "H: Handlers=mouse0 event5\n";
  const char* keypadOnly =
      "I: Bus=0019 Vendor=0001 Product=0001 Version=0100\n"
      "N: Name=\"gpio-keys\"\n"
      "H: Handlers=kbd event0\n";
  EXPECT_EQ(PlatformTypeFromInputDevices(withMouse), "PocketPC");
  EXPECT_EQ(PlatformTypeFromInputDevices(keypadOnly), "SmartPhone");
  // An empty list gives no answer rather than SmartPhone, although it holds no pointer either.
  EXPECT_EQ(PlatformTypeFromInputDevices(""), std::nullopt) << "no devices at all tells nothing";
}

TEST(ProcessorText, TakesTheModelLinesOnceEach) {
  const char* arm =
      "Processor\t: XScale-PXA270 rev 7 (v5l)\n"
      "BogoMIPS\t: 415.33\n"
      "Hardware\t: Phone board\n";
  EXPECT_EQ(ProcessorTextFromCpuInfo(arm), "XScale-PXA270 rev 7 (v5l)\nPhone board");
  // Here the processor lines hold only an index and are left out, as is the flags line despite its
  // pxa27. The model name appears twice but is taken once.
  const char* x86 =
      "processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU\nflags\t\t: fpu pxa27\n"
      "processor\t: 1\nmodel name\t: Intel(R) Xeon(R) CPU\n";
  EXPECT_EQ(ProcessorTextFromCpuInfo(x86), "Intel(R) Xeon(R) CPU");
}

TEST(SystemInfo, EnvironmentOverridesEveryQuery) {
  setenv("VIZORA_OEM_INFO", "PM10A", 1);
  setenv("VIZORA_PLATFORM_TYPE", "SmartPhone", 1);
  setenv("VIZORA_CPUINFO", "PXA270", 1);
  EXPECT_EQ(OemInfo(), "PM10A");
  EXPECT_EQ(PlatformType(), "SmartPhone");
  EXPECT_EQ(ProcessorText(), "PXA270");
  // The variables belong to the whole process and would otherwise reach later tests. With them
  // gone, the query no longer returns the override.
  unsetenv("VIZORA_OEM_INFO");
  unsetenv("VIZORA_PLATFORM_TYPE");
  unsetenv("VIZORA_CPUINFO");
  EXPECT_NE(ProcessorText(), "PXA270");
}

}  // namespace
}  // namespace vizora::platform

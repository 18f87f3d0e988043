// Vizora: the camera and screen-recording program.

#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/device_profile.h"
#include "app/encoder_binding.h"

int main(int argc, char** argv) {
  const vizora::CommandLine commandLine = vizora::ParseCommandLine(argc, argv, std::getenv("VIZORA_SCREEN"));
  if (commandLine.help) {
    std::fputs(vizora::kUsage, stdout);
    return 0;
  }
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "vizora: %s\n%s", commandLine.error.c_str(), vizora::kUsage);
    return 2;
  }
  vizora::DeviceProfile& device = vizora::Device();
  vizora::DetectDevice(device, vizora::GatherDeviceFacts());
  std::printf("Vizora: device model %d%s%s, screen %dx%d%s\n", device.modelCode, device.pxa27x ? ", PXA27x" : "",
              device.smartphone ? ", no touch screen" : "", commandLine.screen.width, commandLine.screen.height,
              commandLine.screenRecording ? ", recording the screen" : "");
  std::printf("Vizora is built; its live picture is not part of this version yet.\n");
  return 0;
}

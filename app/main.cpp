// Vizora: the camera and screen-recording program.

#include <cstdio>

#include "app/device_profile.h"
#include "app/encoder_binding.h"

int main() {
  vizora::DeviceProfile& device = vizora::Device();
  vizora::DetectDevice(device, vizora::GatherDeviceFacts());
  std::printf("Vizora: device model %d%s%s\n", device.modelCode, device.pxa27x ? ", PXA27x" : "",
              device.smartphone ? ", no touch screen" : "");
  std::printf("Vizora is built; its live picture is not part of this version yet.\n");
  return 0;
}

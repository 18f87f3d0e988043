/*
 * Picks the webcam host: any nonzero choice takes the configured text unless null or empty.
 */
#include "webcam/webcam_host.h"

namespace vizora {

std::string WebcamHostFor(int32_t serverChoice, const char* configuredHost) {
  if (serverChoice == 0 || configuredHost == nullptr || *configuredHost == '\0') return kAutoWebcamHost;
  return configuredHost;
}

}  // namespace vizora

#pragma once
// Which host the sender connects to for a choice of the webcam "Server" setting.

#include <cstdint>
#include <string>

namespace vizora {

// The desktop computer as a desktop-synchronisation link names it.
inline constexpr const char* kAutoWebcamHost = "ppp_peer";

// Choice 0 ("Auto") is kAutoWebcamHost; choice 1 is the host configured after
// "WebcamIP:" in Config.txt, and kAutoWebcamHost again when that text is empty.
std::string WebcamHostFor(int32_t serverChoice, const char* configuredHost);

}  // namespace vizora

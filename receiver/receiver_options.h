#pragma once
// vizora-receiver [--port N] [--bind ADDR] [--http PORT] [--http-bind ADDR]
//                 [--no-window] [--idle-timeout SEC] [--record FILE.avi [--record-fps N]]
// vizora-receiver --help | --version

#include <cstdint>
#include <string>

namespace vizora::receiver {

struct ReceiverOptions {
  uint16_t port = 2047;            // for the sender; 0: any free port
  std::string bind;                // the sender's address to listen on; empty: every address
  uint16_t httpPort = 8080;        // for the viewers; 0: any free port
  std::string httpBind = "127.0.0.1";
  bool window = true;
  // A sender that sends nothing for this long is dropped, so a dead connection does not
  // keep the one sender's place. Longer than the sender's own stall limit (32.8 s).
  uint32_t idleTimeoutSeconds = 40;
  std::string recordPath;          // --record: a Motion-JPEG AVI of what arrives; empty: none
  uint32_t recordFramesPerSecond = 25;
  bool help = false;
  bool version = false;
  std::string error;  // set when the arguments could not be understood
};

ReceiverOptions ParseReceiverOptions(int argc, const char* const* argv);

extern const char kReceiverUsage[];

}  // namespace vizora::receiver

// Starts like Vizora does with respect to other instances: claims the rendezvous
// named on the command line. The first instance prints "first" and waits until a
// later start asks it forward (exit 0) or 10 s pass (exit 3); a later start exits 0
// once the first has answered.

#include <cstdio>
#include <string>

#include "platform/event.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  vizora::platform::Event broughtForward(vizora::platform::Event::Mode::kManualReset);
  vizora::platform::SingleInstance instance(argv[1]);
  switch (instance.Claim([&] { broughtForward.Set(); })) {
    case vizora::platform::SingleInstance::Outcome::kFirst:
      std::printf("first\n");
      std::fflush(stdout);
      return broughtForward.Wait(10000) ? 0 : 3;
    case vizora::platform::SingleInstance::Outcome::kOtherBroughtForward:
      return 0;
    case vizora::platform::SingleInstance::Outcome::kFailed:
      return 1;
  }
  return 1;
}

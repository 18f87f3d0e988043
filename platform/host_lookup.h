#pragma once
// Turns a host name or a dotted address into an IPv4 address. A name lookup can hang
// for seconds (a name server that does not answer), so it runs on a helper thread of
// its own and the caller may walk away from it: the helper ends by itself later.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vizora::platform {

struct HostLookup {
  std::optional<uint32_t> address;  // network byte order; none when the host is unknown
  std::string error;                // why not, for the message
};

// Waits for the answer, asking `abandon` every few milliseconds; when it returns true
// the lookup is given up (no address, empty error).
HostLookup LookUpIpv4(const std::string& host, const std::function<bool()>& abandon);

}  // namespace vizora::platform

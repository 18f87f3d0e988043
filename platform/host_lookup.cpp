/*
 * Runs the blocking resolver on a detached thread while the caller sleeps on a condition variable
 * and polls its abandon callback. The answer travels through a heap record that both sides hold,
 * so the thread can still store it after the caller has returned.
 */
#include "platform/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vizora::platform {

namespace {

constexpr auto kAbandonPoll = std::chrono::milliseconds(5);

// Shared by the waiting caller and the helper thread; whichever leaves last frees it.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  HostLookup result;
};

HostLookup Resolve(const std::string& host) {
  HostLookup result;
  in_addr dotted{};
  if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    result.address = dotted.s_addr;
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    result.error = ::gai_strerror(status);
    return result;
  }
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      result.address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(found);
  if (!result.address) result.error = "no IPv4 address";
  return result;
}

}  // namespace

HostLookup LookUpIpv4(const std::string& host, const std::function<bool()>& abandon) {
  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, host] {
      // Resolved before the lock is taken; otherwise the caller could not wake to poll abandon
      // during a slow lookup.
      HostLookup result = Resolve(host);
      std::lock_guard lock(pending->mutex);
      pending->result = std::move(result);
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error& failure) {
    return HostLookup{std::nullopt, failure.what()};
  }
  std::unique_lock lock(pending->mutex);
  // The predicate is tested before abandon is asked, so an answer that is already there wins. The
  // wait lets go of the mutex, which the helper needs to deliver its result.
  while (!pending->done.wait_for(lock, kAbandonPoll, [&] { return pending->finished; })) {
    if (abandon()) return HostLookup{};
  }
  return pending->result;
}

}  // namespace vizora::platform

#pragma once
// Watches for cameras coming and going: inotify on /dev wakes the watch as soon as a
// node is created, deleted or made accessible, and a survey every second catches what
// inotify does not show (links under /dev/v4l, a /dev that cannot be watched).
//
// The survey is the owner's: a sorted list of what is present. Whatever appears in it
// is an arrival, whatever leaves it a removal; both are told on the watch's thread.

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vizora::v4l2 {

class PlugWatch {
 public:
  using Survey = std::function<std::vector<std::string>()>;
  using Handler = std::function<void(bool arrived)>;

  PlugWatch() = default;
  ~PlugWatch() { Stop(); }
  PlugWatch(const PlugWatch&) = delete;
  PlugWatch& operator=(const PlugWatch&) = delete;

  // Starts the thread with a first survey as the baseline (no event for what is
  // present already). True when running; a second Start does nothing.
  bool Start(Survey survey, Handler handler);
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  void Run(std::vector<std::string> present);

  Survey survey_;
  Handler handler_;
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace vizora::v4l2

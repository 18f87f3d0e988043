/*
 * Runs one thread that tells a handler when camera nodes arrive or leave. Start takes the survey
 * and the handler, opens an eventfd for stopping and an inotify watch on /dev, and passes the
 * first sorted survey to Run. Each round of Run waits for an event or the interval, takes a new
 * survey and compares it with the previous one. Stop writes the eventfd, joins the thread and only
 * then closes the descriptors the thread was using.
 */
#include "capture/v4l2/plug_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "capture/v4l2/problem_log.h"

namespace vizora::v4l2 {

namespace {

constexpr int kSurveyIntervalMs = 1000;
constexpr const char* kVideoPrefix = "video";
constexpr uint32_t kDeviceEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;

// The list must be sorted, as binary_search requires; Start and Run sort every survey before it
// gets here.
bool Contains(const std::vector<std::string>& sorted, const std::string& entry) {
  return std::binary_search(sorted.begin(), sorted.end(), entry);
}

}  // namespace

bool PlugWatch::Start(Survey survey, Handler handler) {
  if (thread_.joinable()) return true;
  survey_ = std::move(survey);
  handler_ = std::move(handler);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    ReportProblem("", "cannot watch for cameras", errno);
    return false;
  }
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0 && ::inotify_add_watch(inotify_, "/dev", kDeviceEvents) < 0) {
    ::close(inotify_);
    inotify_ = -1;  // the survey alone still finds every camera, a second later
  }
  // The baseline is taken after the inotify watch is in place, so a node made in between still
  // raises an event.
  std::vector<std::string> present = survey_();
  std::sort(present.begin(), present.end());
  try {
    thread_ = std::thread([this, present = std::move(present)]() mutable { Run(std::move(present)); });
  } catch (const std::system_error& error) {
    ReportProblem("", "cannot watch for cameras", error.code().value());
    Stop();
    return false;
  }
  return true;
}

void PlugWatch::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
  inotify_ = -1;
  wake_ = -1;
}

void PlugWatch::Run(std::vector<std::string> present) {
  for (;;) {
    // With inotify_ at -1 only the first entry is polled, and the second keeps its zero revents,
    // so the read below is skipped.
    pollfd waits[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    const int ready = ::poll(waits, inotify_ >= 0 ? 2 : 1, kSurveyIntervalMs);
    if (ready < 0 && errno != EINTR) return;
    if ((waits[0].revents & POLLIN) != 0) return;
    // A node removed and made again between two surveys leaves the survey as it was;
    // the events still tell.
    bool created = false;
    bool deleted = false;
    if ((waits[1].revents & POLLIN) != 0) {
      alignas(inotify_event) char events[4096];
      ssize_t length;
      // The descriptor does not block, so this loop drains the queue and ends when read finds
      // nothing more.
      while ((length = ::read(inotify_, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && std::strncmp(event->name, kVideoPrefix, std::strlen(kVideoPrefix)) == 0) {
            created = created || (event->mask & (IN_CREATE | IN_MOVED_TO | IN_ATTRIB)) != 0;
            deleted = deleted || (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
    std::vector<std::string> now = survey_();
    std::sort(now.begin(), now.end());
    const bool arrived = (created && !now.empty()) ||
                         std::any_of(now.begin(), now.end(), [&](const auto& e) { return !Contains(present, e); });
    const bool removed =
        deleted || std::any_of(present.begin(), present.end(), [&](const auto& e) { return !Contains(now, e); });
    present = std::move(now);
    // Removal is told first, so a node replaced between two rounds ends as an arrival.
    if (removed) handler_(false);
    if (arrived) handler_(true);
  }
}

}  // namespace vizora::v4l2

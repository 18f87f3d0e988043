/*
 * Composes one line per device problem and prints it to stderr unless the same line is already in
 * a mutex-guarded set, which ForgetReportedProblems empties.
 */
#include "capture/v4l2/problem_log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace vizora::v4l2 {

namespace {

struct ProblemLog {
  std::mutex mutex;
  std::set<std::string> told;
};

ProblemLog& Log() {
  static ProblemLog log;
  return log;
}

}  // namespace

void ReportProblem(const std::string& path, const std::string& what, int error) {
  std::string line = "vizora: " + (path.empty() ? std::string() : path + ": ") + what;
  if (error != 0) {
    char cause[128];
    line += ": ";
    line += strerror_r(error, cause, sizeof cause);
  }
  ProblemLog& log = Log();
  std::lock_guard lock(log.mutex);
  // The whole line is the key, so the same failure with another path or errno is printed too.
  if (!log.told.insert(line).second) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

void ForgetReportedProblems() {
  ProblemLog& log = Log();
  std::lock_guard lock(log.mutex);
  log.told.clear();
}

}  // namespace vizora::v4l2

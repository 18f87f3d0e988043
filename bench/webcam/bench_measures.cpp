/*
 * Reads a process's processor time from procfs, picks percentiles out of samples, and keeps one
 * median per viewer count for benchmarks that run later in the same process.
 */
#include "bench_measures.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace vizora::bench {

namespace {

std::map<int, double>& SenderClassMedians() {
  static std::map<int, double> medians;
  return medians;
}

}  // namespace

double CpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so fields are counted from the
  // last ')'; an unreadable file gives empty text and ends here with 0.
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // Counting starts at 3, the state field right after the name; 14 and 15 are user and system time
  // in clock ticks.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Four values with share 0.5 give index 2, the upper middle one; share 1 gives 4, capped to 3.
  return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

double SenderClassMedianMs(int viewers) {
  const auto found = SenderClassMedians().find(viewers);
  return found != SenderClassMedians().end() ? found->second : 0;
}

void RememberSenderClassMedian(int viewers, double medianMs) { SenderClassMedians()[viewers] = medianMs; }

}  // namespace vizora::bench

#pragma once
// What the webcam benchmarks share: a process's CPU time, percentiles, and the
// sender-class path's median delay, the peer the program's path is set against.

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <vector>

namespace vizora::bench {

// User and system time of process `pid` so far, in seconds.
double CpuSeconds(pid_t pid);
double Percentile(std::vector<double> values, double share);

// The median delay the sender-class benchmark measured with this many viewers; 0
// before it ran.
double SenderClassMedianMs(int viewers);
void RememberSenderClassMedian(int viewers, double medianMs);

// The benchmarks, registered in this order by main(): the peer first.
void HandOverToHttpViewers(benchmark::State& state);
void ProgramFrameTickToHttpViewers(benchmark::State& state);

}  // namespace vizora::bench

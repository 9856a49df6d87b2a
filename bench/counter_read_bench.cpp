#include <benchmark/benchmark.h>

#include <ctime>

// The floor every clock benchmark is compared with: one read of the monotonic clock.
static void BM_MonotonicClockRead(benchmark::State& state) {
  for (auto _ : state) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_MonotonicClockRead);

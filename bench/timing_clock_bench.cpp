// The system's clock against a bare read of the counter behind it: ElapsedSeconds must stay a
// counter read and a division.

#include <benchmark/benchmark.h>

#include <memory>

#include "app/console_host.h"
#include "platform/display/processor_clock.h"
#include "platform/display/program_timer_platform.h"
#include "timing/hp_video_timer.h"
#include "timing_bench_support.h"

namespace {

using dualtask::timing::THPVideoTimer;

// Function statics are built in declaration order on the first call and destroyed in reverse at
// exit, so the timer goes before the platform, dispatcher and host it was built from. Keep that
// order.
THPVideoTimer& CalibratedTimer() {
  static dualtask::ConsoleHost host("dualtask-bench");
  static dualtask::bench::NullDispatcher dispatcher;
  static auto platform = dualtask::display::MakeProgramTimerPlatform(
      host, dispatcher, {.name = "", .height = 768, .reported_hz = 60});
  static THPVideoTimer timer(*platform);  // calibrated once
  return timer;
}

void BM_CounterRead(benchmark::State& state) {
  const auto counter = dualtask::display::ThisProcessorCounter();
  for (auto _ : state) benchmark::DoNotOptimize(counter.Read());
  // The label tells which counter this machine gave, since figures from the two kinds are not
  // comparable.
  state.SetLabel(counter.kind() == dualtask::timing::TimeStampCounter::Kind::kProcessor
                     ? "time-stamp counter"
                     : "monotonic clock");
}
BENCHMARK(BM_CounterRead)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ElapsedSeconds(benchmark::State& state) {
  // Fetched before the loop, so the first call's calibration and the later calls'
  // static-initialisation check stay out of the timed reads.
  THPVideoTimer& timer = CalibratedTimer();
  for (auto _ : state) benchmark::DoNotOptimize(timer.ElapsedSeconds());
}
BENCHMARK(BM_ElapsedSeconds)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// What the program's start spends on its timer before the first window can appear: constructing
// the timer on the real clock (a provisional calibration, asleep; and as the program does it, with
// the first pair taken at its start) against the same construction on a virtual clock, where
// calibrating costs nothing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/console_host.h"
#include "platform/display/program_timer_platform.h"
#include "timing/headless_timer_rig.h"
#include "timing/hp_video_timer.h"
#include "timing_bench_support.h"

namespace {

using dualtask::timing::THPVideoTimer;

void BM_TimerStart(benchmark::State& state) {
  dualtask::ConsoleHost host("dualtask-bench");
  dualtask::bench::NullDispatcher dispatcher;
  auto platform = dualtask::display::MakeProgramTimerPlatform(
      host, dispatcher, {.name = "", .height = 768, .reported_hz = 60});
  for (auto _ : state) {
    THPVideoTimer timer(*platform);
    benchmark::DoNotOptimize(timer.TicksPerSecond());
  }
}
BENCHMARK(BM_TimerStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's path: the first pair is taken as the program starts and the timer is made with the
// experiment window, after Qt, the store and the operator's dialog (some 100 ms; 30 ms here, not
// timed), so nothing is left to wait for.
void BM_TimerStartAfterProgramStart(benchmark::State& state) {
  dualtask::ConsoleHost host("dualtask-bench");
  dualtask::bench::NullDispatcher dispatcher;
  auto platform = dualtask::display::MakeProgramTimerPlatform(
      host, dispatcher, {.name = "", .height = 768, .reported_hz = 60});
  for (auto _ : state) {
    state.PauseTiming();
    dualtask::display::BeginTimeBaseCalibration();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    state.ResumeTiming();
    THPVideoTimer timer(*platform);
    benchmark::DoNotOptimize(timer.TicksPerSecond());
  }
}
BENCHMARK(BM_TimerStartAfterProgramStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor.
void BM_TimerStartVirtualClock(benchmark::State& state) {
  dualtask::timing::HeadlessTimerRig rig(60, 768);
  for (auto _ : state) {
    THPVideoTimer timer(rig.platform());
    benchmark::DoNotOptimize(timer.TicksPerSecond());
  }
}
BENCHMARK(BM_TimerStartVirtualClock)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

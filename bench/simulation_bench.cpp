#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "recording/disk_sync.h"
#include "simulation/simulation_run.h"

namespace dualtask::simulation {
namespace {

// What a lab's pilot costs: twenty 600-second sessions at 100 Hz with the simulated participant,
// every file written, as `dualtask-sim --sessions 20 --exercise 0` does.
void BM_SimulatedSession(benchmark::State& bench) {
  namespace fs = std::filesystem;
  const fs::path home =
      fs::temp_directory_path() / ("dualtask-sim-bench-" + std::to_string(std::random_device()()));
  SimulationSettings settings;
  settings.home = home.string();
  settings.sessions = 20;
  settings.duration = 600;
  settings.exercise = 0;
  settings.refresh = 100;
  int64_t trials = 0;
  for (auto _ : bench) {
    // A fresh folder each time: result files are appended to, never replaced.
    fs::remove_all(home);
    for (const SessionOutcome& o : RunSimulatedSeries(settings)) {
      if (!o.finished) bench.SkipWithError("a session did not end");
      trials += o.measures.trials;
    }
  }
  fs::remove_all(home);
  bench.counters["sessions"] = benchmark::Counter(20.0 * static_cast<double>(bench.iterations()));
  bench.counters["trials"] = static_cast<double>(trials);
}
BENCHMARK(BM_SimulatedSession)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dualtask::simulation

namespace dualtask::simulation {
namespace {

// A sweep's scaling with worker processes: eight 600-second sessions (four lambdas, two sessions
// each; a sweep's sessions are as long as a real run), on range(0) jobs. The goal: two jobs take at
// most 1 / 1.8 of the wall time of one on a 2-core machine. With 120-second sessions a fixed ~50 ms
// for starting the workers inside this process weighed as much as the sessions themselves.
void BM_SimulatedSweep(benchmark::State& bench) {
  SimulationSettings settings;
  settings.sessions = 2;
  settings.duration = 600;
  settings.exercise = 0;
  const Sweep sweep{"lambda", 2.0, 3.5, 0.5};
  for (auto _ : bench) {
    const std::vector<SweepRow> rows =
        RunSweep(settings, sweep, nullptr, static_cast<int>(bench.range(0)));
    benchmark::DoNotOptimize(rows.data());
  }
  bench.counters["sessions"] =
      benchmark::Counter(static_cast<double>(SweepSessionCount(settings, sweep)) *
                             static_cast<double>(bench.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulatedSweep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dualtask::simulation

namespace dualtask::simulation {
namespace {

// One session of a sweep (a 30-s exercise and a 600-s real run at 100 Hz, no files kept) on the
// timer that jumps from one due event to the next, beside the same session on the emulated
// polling (range(0) = 1), the floor, in the same run. The goal: at least 5 times less processor
// time on the jump, with the same measures to the bit.
bool SameMeasures(const SessionMeasures& a, const SessionMeasures& b) {
  return a.run_seconds == b.run_seconds && a.errors_per_minute == b.errors_per_minute &&
         a.aae == b.aae && a.rms == b.rms && a.trials == b.trials && a.answered == b.answered &&
         a.hit_rate == b.hit_rate && a.proportion_correct == b.proportion_correct &&
         a.mean_rt_ms == b.mean_rt_ms && a.score == b.score && a.nominal_score == b.nominal_score;
}

void BM_SweepSession(benchmark::State& bench) {
  SimulationSettings settings;
  settings.emulate_polling = bench.range(0) == 1;
  const Sweep sweep{"lambda", 4.5, 4.5, 1};
  SimulationSettings other = settings;
  other.emulate_polling = !settings.emulate_polling;
  // As a sweep plays its sessions: their files are thrown away, so never synced to disk.
  const DiskSyncsOff throwaway_files;
  const SessionMeasures expected = PlaySweepSession(other, sweep, 0);
  for (auto _ : bench) {
    const SessionMeasures m = PlaySweepSession(settings, sweep, 0);
    if (!SameMeasures(m, expected)) {
      bench.SkipWithError("the jump and the emulated polling measure different sessions");
      break;
    }
  }
  bench.SetLabel(settings.emulate_polling ? "emulated polling (floor)" : "jump to due events");
}
BENCHMARK(BM_SweepSession)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dualtask::simulation

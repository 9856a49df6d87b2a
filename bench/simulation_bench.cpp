#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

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

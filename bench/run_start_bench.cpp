// What the participant's Ok on the real run's information screen costs before the run's first
// refresh is handled: the run's set-up, the journal's start (its file, its ring, its writer) and
// the first refresh, on the main thread. Beside it the floor: the same start of the same session
// without a journal. Counters: the main thread's processor time over the span, and how much the
// process's resident memory grew in it (the journal's ring is only touched as events come, so it
// must not show here).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "experiment/headless_host.h"
#include "experiment/headless_session.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Resident pages of this process, in KiB.
double ResidentKiB() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

void PlayRunStart(benchmark::State& state, bool journal) {
  std::string pattern = (fs::temp_directory_path() / "run-start-bench-XXXXXX").string();
  const std::string folder = std::string(::mkdtemp(pattern.data())) + "/";
  double cpu = 0;
  double resident_growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string program_folder = folder + "program/";
    fs::create_directory(program_folder);
    state.ResumeTiming();
    HeadlessSettings settings;
    settings.exercise_duration = 0;
    settings.dual_task_duration = 600;
    settings.program_folder = program_folder;
    settings.journal = journal;
    HeadlessSession session(settings);
    Clock::time_point ok{};
    double cpu_at_ok = 0;
    double resident_at_ok = 0;
    session.host().on_task_information = [&](const HeadlessHost::TaskInformation&) {
      resident_at_ok = ResidentKiB();
      cpu_at_ok = ThreadCpuSeconds();
      ok = Clock::now();
    };
    session.Start();
    session.Refresh();
    const Clock::time_point first_refresh = Clock::now();
    cpu += ThreadCpuSeconds() - cpu_at_ok;
    resident_growth += ResidentKiB() - resident_at_ok;
    if (session.RunsStarted() != 1 || session.RefreshesInRun() == 0) {
      state.SkipWithError("the run did not start");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(first_refresh - ok).count());
    // The rest of the session is not what is measured.
    state.PauseTiming();
    session.RunToEnd();
    fs::remove_all(program_folder);
    state.ResumeTiming();
  }
  state.counters["main_cpu_ms"] =
      benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["resident_growth_KiB"] =
      benchmark::Counter(resident_growth, benchmark::Counter::kAvgIterations);
  fs::remove_all(folder);
}

void BM_RunStart(benchmark::State& state) {
  PlayRunStart(state, true);
}
void BM_RunStartWithoutJournal(benchmark::State& state) {
  PlayRunStart(state, false);
}

// Each pass plays a whole session after the span it times: a fixed count keeps the benchmark short.
BENCHMARK(BM_RunStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_RunStartWithoutJournal)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace
}  // namespace dualtask

#include <benchmark/benchmark.h>

#include <vector>

#include "experiment/headless_session.h"

namespace dualtask {
namespace {

// A participant who keeps the cursor near the centre and answers every probe: the mouse pushes
// against the drift each second and a key comes 0.5 s into every trial.
std::vector<HeadlessInput> BusyParticipant(uint32_t refresh_rate, uint16_t exercise,
                                           uint16_t real) {
  std::vector<HeadlessInput> inputs;
  const uint16_t durations[] = {exercise, real};
  for (int run = 0; run < 2; ++run) {
    const uint64_t refreshes = static_cast<uint64_t>(durations[run] + 3) * refresh_rate;
    for (uint64_t r = 0; r < refreshes; r += refresh_rate / 2) {
      inputs.push_back({run, r, HeadlessInput::Kind::MouseX, (r / refresh_rate) % 2 ? 500 : 514});
    }
    const uint64_t trial = refresh_rate * 23 / 10;
    for (uint64_t r = refresh_rate / 2; r < refreshes; r += trial) {
      inputs.push_back({run, r, HeadlessInput::Kind::KeyPress, (r / trial) % 2 ? '.' : 'n'});
    }
  }
  return inputs;
}

// A whole session headless: a 30-second exercise and a 600-second real run, result files and all,
// with the real run journaled as the program does.
void PlaySessions(benchmark::State& bench, bool journal) {
  const auto refresh_rate = static_cast<uint32_t>(bench.range(0));
  uint64_t refreshes = 0;
  for (auto _ : bench) {
    HeadlessSettings settings;
    settings.refresh_rate = refresh_rate;
    settings.exercise_duration = 30;
    settings.dual_task_duration = 600;
    settings.journal = journal;
    HeadlessSession session(settings);
    session.Schedule(BusyParticipant(refresh_rate, 30, 600));
    session.Start();
    if (!session.RunToEnd()) bench.SkipWithError("the session did not end");
    refreshes = session.TotalRefreshes();
    benchmark::DoNotOptimize(session.experiment().Counters().trials_done);
  }
  bench.counters["refreshes"] = static_cast<double>(refreshes);
}

void BM_HeadlessSession(benchmark::State& bench) {
  PlaySessions(bench, true);
}
BENCHMARK(BM_HeadlessSession)->Arg(100)->Arg(75)->Arg(60)->Unit(benchmark::kMillisecond);

// The same without the journal: what the journal costs a session.
void BM_HeadlessSessionWithoutJournal(benchmark::State& bench) {
  PlaySessions(bench, false);
}
BENCHMARK(BM_HeadlessSessionWithoutJournal)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dualtask

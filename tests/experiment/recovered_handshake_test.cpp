#include "experiment/recovered_handshake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "params/memory_store_backend.h"
#include "params/parameter_store.h"

namespace dualtask {
namespace {

namespace keys = params::keys;

struct StoreState {
  bool running;
  int32_t score;
  int32_t nominal;
};

StoreState StateOf(const std::string& store) {
  params::OpenParameterStore(store);
  return {params::Read(keys::kRunningDualTask), params::Read(keys::kResultsDualTaskScore),
          params::Read(keys::kResultsDualTaskNominalScore)};
}

// A recovered run's store gets its handshake's end: the flag falls, and the scores of the
// store's latest recovered run are written while no later run has written its own (the flag
// still up). A store a running program holds, and a run of an operator start, are left alone.
TEST(RecoveredHandshakeTest, TheFlagFallsAndTheLatestRunsScoresGoWhereNoLaterRunWroteThem) {
  const RecoveredRun first{"Lab\\Study1", "20240101-090000", 11, 20};
  const RecoveredRun second{"Lab\\Study1", "20240101-091000", 13, 20};
  const struct {
    const char* what;
    std::vector<RecoveredRun> runs;
    StoreState before;
    bool in_use;
    StoreState after;
  } cases[] = {
      {"the killed run was the last", {first}, {true, 0, 0}, false, {false, 11, 20}},
      {"a later run ended since", {first}, {false, 77, 30}, false, {false, 77, 30}},
      {"a program runs with the store", {first}, {true, 0, 0}, true, {true, 0, 0}},
      {"two runs, recovered in any order", {second, first}, {true, 0, 0}, false, {false, 13, 20}},
      {"an operator start's run",
       {{"", "20240101-090000", 5, 6}},
       {true, 0, 0},
       false,
       {true, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
    params::OpenParameterStore("Lab\\Study1");
    params::Write(keys::kRunningDualTask, c.before.running);
    params::Write(keys::kResultsDualTaskScore, c.before.score);
    params::Write(keys::kResultsDualTaskNominalScore, c.before.nominal);
    params::OpenParameterStore("QAV");

    const std::vector<std::string> lines =
        EndRecoveredHandshakes(c.runs, [&](const std::string&) { return c.in_use; });
    EXPECT_EQ(lines.size(), c.runs[0].store.empty() ? 0u : 1u);
    const StoreState after = StateOf("Lab\\Study1");
    EXPECT_EQ(after.running, c.after.running);
    EXPECT_EQ(after.score, c.after.score);
    EXPECT_EQ(after.nominal, c.after.nominal);
    // Nothing goes to another store.
    EXPECT_EQ(StateOf("QAV").score, 0);
  }
  params::CloseParameterStore();
}

}  // namespace
}  // namespace dualtask

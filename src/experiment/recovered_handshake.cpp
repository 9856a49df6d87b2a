/*
 * Reduces the recovered runs to one per parameter store, then settles each store in one retried
 * step: scores first if the running flag is still up, then the flag down. The stores are taken in
 * the order of their names, and each yields one line of text, whether it was left alone, failed or
 * was written.
 */
#include "experiment/recovered_handshake.h"

#include <map>

#include "experiment/program_end.h"
#include "params/parameter_store.h"

namespace dualtask {

std::vector<std::string> EndRecoveredHandshakes(
    const std::vector<RecoveredRun>& runs,
    const std::function<bool(const std::string& store)>& in_use) {
  std::map<std::string, const RecoveredRun*> latest;
  for (const RecoveredRun& run : runs) {
    if (run.store.empty()) continue;
    const RecoveredRun*& known = latest[run.store];
    // A new map entry starts as null, so a store's first run gets in. Starts have a fixed width,
    // so text order is time order: on one day "-090000" comes before "-101500". Equal starts keep
    // the run listed first.
    if (known == nullptr || known->start < run.start) known = &run;
  }
  std::vector<std::string> lines;
  for (const auto& [store, run] : latest) {
    const std::string name = "the store \"" + store + "\"";
    if (in_use && in_use(store)) {
      lines.push_back(name + " is in use by a running program: RUNNING/DUAL_TASK left to it.");
      continue;
    }
    bool scores_written = false;
    std::string failure;
    const bool done = RetryStoreWrite(
        [&] {
          if (params::CurrentStoreName() != store) params::OpenParameterStore(store);
          // Read anew in each attempt: if an attempt fails after the scores but before the flag
          // falls, the next one finds the flag still up and writes the same scores again.
          if (params::Read(params::keys::kRunningDualTask)) {
            params::Write(params::keys::kResultsDualTaskNominalScore, run->nominal_score);
            params::Write(params::keys::kResultsDualTaskScore, run->score);
            scores_written = true;
          }
          params::Write(params::keys::kRunningDualTask, false);
        },
        &failure);
    if (!done) {
      lines.push_back(name + " could not be written (" + failure +
                      "): RUNNING/DUAL_TASK is still up.");
    } else if (scores_written) {
      lines.push_back(name + ": the recovered run's scores written (" + std::to_string(run->score) +
                      ", nominal " + std::to_string(run->nominal_score) +
                      "), RUNNING/DUAL_TASK is 0.");
    } else {
      lines.push_back(name + ": a later run had written its scores; RUNNING/DUAL_TASK is 0.");
    }
  }
  return lines;
}

}  // namespace dualtask

#pragma once

// The end of a study script's handshake for runs that dualtask-recover wrote: a run that was cut
// short left RUNNING/DUAL_TASK up in the store it was started with, and a script that waits on the
// flag alone would wait for ever.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dualtask {

// A recovered run of a scripted start.
struct RecoveredRun {
  std::string store;  // the store it was started with
  std::string start;  // its start, "YYYYMMDD-HHMMSS": the latest of a store's runs counts
  int32_t score = 0;  // the score as of its last journaled event
  int32_t nominal_score = 0;
};

// For each store of `runs`: unless a running program holds it (`in_use`), RUNNING/DUAL_TASK goes
// to 0, and while it was still up (no later run ended and wrote its own scores) the scores of the
// store's latest recovered run are written first, as the run's end would have. Each store is
// opened in turn and tried again while another process holds it locked (as a scripted start's
// end does); the current store afterwards is the last one opened. Returns one line per store for
// the tool's output.
std::vector<std::string> EndRecoveredHandshakes(
    const std::vector<RecoveredRun>& runs,
    const std::function<bool(const std::string& store)>& in_use);

}  // namespace dualtask

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "recording/log_file.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"

namespace dualtask {

struct RunEndWritten {
  bool files = false;  // the result files and the post-run outputs, complete on the disk
  bool log = false;    // the log (true when none was asked for)
};

// What a real run's end owes before it may tell anyone that it is done: the result files, the
// outputs made from them (`outputs`) and, with paths in `log`, the saved log. Each file is handed
// to the disk as it is closed; each folder holding a new file or a new folder is synced once, after
// all of them, so that nothing is reported written before its folder entry is on the disk too. The
// ledger notes what became of each result file; its on_complete hears of each once its folder is
// synced. `observer` hears how the post-run outputs go; `before_log` runs after them, before the
// log is saved (what it logs goes into the log).
RunEndWritten WriteRunEnd(const ResultSources& sources, ResultFilesLedger* ledger,
                          const RunLogPaths& log, const std::vector<PostRunOutput>& outputs,
                          const PostRunObserver& observer = {},
                          const std::function<void()>& before_log = {});

}  // namespace dualtask

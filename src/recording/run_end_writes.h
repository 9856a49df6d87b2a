#pragma once

#include <string>

#include "recording/result_files.h"

namespace dualtask {

struct RunEndWritten {
  bool files = false;  // the result files and the post-run outputs, complete on the disk
  bool log = false;    // the log (true when none was asked for)
};

// What a real run's end owes before it may tell anyone that it is done: the result files, the
// outputs made from them and, with a `log_path`, the saved log. Each file is handed to the disk
// as it is closed; each folder holding a new file or a new folder is synced once, after all of
// them, so that nothing is reported written before its folder entry is on the disk too. The
// ledger notes what became of each result file.
RunEndWritten WriteRunEnd(const ResultSources& sources, ResultFilesLedger* ledger,
                          const std::string& log_path);

}  // namespace dualtask

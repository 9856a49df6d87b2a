#pragma once

#include <functional>
#include <string>
#include <vector>

#include "recording/result_files.h"

namespace dualtask {

// An output made from a finished run after its result files are on disk (an export, a report, a
// summary). The program writes every one at the end of the real run, and dualtask-recover writes
// them for a run it recovers, from the same sources, so an output added here is never missing
// from a recovered run.
struct PostRunOutput {
  const char* name;
  // Writes the output; false when it is not complete on disk (the output reports why itself, in a
  // box of `sources.host` or on standard error).
  bool (*write)(const ResultSources& sources);
};

// The outputs in the order they are written. Add new outputs to the list in post_run_outputs.cpp.
const std::vector<PostRunOutput>& PostRunOutputs();

// Writes every output, each one whatever became of those before it; true when all succeeded.
// `on_complete` hears of each output as soon as it is complete.
bool WritePostRunOutputs(const ResultSources& sources,
                         const std::function<void(const PostRunOutput&)>& on_complete = {});

// The log file of a user's run: program folder/UserId/Logs/UserIdDualTaskLog.txt, the folders made
// when missing. An empty id has no folder of its own: its logs go to the program folder's "Logs".
// A folder that cannot be made still gives the full path, so that saving reports it by name.
std::string LogFilePathFor(const std::string& program_folder, const std::string& user_id);

}  // namespace dualtask

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recording/result_files.h"

namespace dualtask {

// What an output's writer tells the run's end as it goes, and what a recovery tells the writer,
// so that an output cut off half way is completed where it was begun, never written twice.
struct OutputProgress {
  // Before the output takes a place of its own (the dataset's run index): the run's end records
  // it in the journal first.
  std::function<void(uint32_t place)> taking;
  // After each file of the output is complete (its name below the output's folder).
  std::function<void(const std::string& file)> wrote;
  // A recovery: the place the run's end was taking last (0: none). When the output found there
  // is the run's own, its missing files are written there and nothing is added anew.
  uint32_t taken = 0;
  // Set by the writer when it completed the output at `taken`.
  bool completed_taken = false;
};

// An output made from a finished run after its result files are on disk (an export, a summary).
// The outputs live in layers above the recording, so the program that writes runs hands them in:
// the experiment at the end of the real run and dualtask-recover for a run it recovers take the
// same list (export/standard_outputs.h), so an output added there is never missing from a
// recovered run.
struct PostRunOutput {
  const char* name;
  // Writes the output; false when it is not complete on disk (the output reports why itself, in a
  // box of `sources.host` or on standard error).
  bool (*write)(const ResultSources& sources, OutputProgress& progress);
  // False when the run gives the output nothing to write (a frames table of a run whose frames
  // were not presented): a recovery then names it neither written nor found. None: it always has.
  bool (*applies)(const ResultSources& sources) = nullptr;
};

// Hears how each output goes while WritePostRunOutputs writes it.
struct PostRunObserver {
  std::function<void(const PostRunOutput&, uint32_t place)> taking;
  std::function<void(const PostRunOutput&, const std::string& file)> wrote;
  // As soon as the output is complete.
  std::function<void(const PostRunOutput&)> complete;
};

// Writes every output in order, each one whatever became of those before it; true when all
// succeeded.
bool WritePostRunOutputs(const ResultSources& sources, const std::vector<PostRunOutput>& outputs,
                         const PostRunObserver& observer = {});

// The log file of a user's run: program folder/UserId/Logs/UserIdDualTaskLog.txt, the folders made
// when missing. An empty id has no folder of its own: its logs go to the program folder's "Logs".
// A folder that cannot be made still gives the full path, so that saving reports it by name.
std::string LogFilePathFor(const std::string& program_folder, const std::string& user_id);

}  // namespace dualtask

/*
 * Runs the outputs made after a run, passing their progress to the observer, and builds the path
 * of a user's log file. A failed output changes the returned result but does not stop the loop.
 */
#include "recording/post_run_outputs.h"

namespace dualtask {

bool WritePostRunOutputs(const ResultSources& sources, const std::vector<PostRunOutput>& outputs,
                         const PostRunObserver& observer) {
  bool all = true;
  for (const PostRunOutput& output : outputs) {
    // Fresh for each output, with `taken` left at 0, so no writer is told of a recovery.
    OutputProgress progress;
    if (observer.taking) {
      progress.taking = [&](uint32_t place) { observer.taking(output, place); };
    }
    if (observer.wrote) {
      progress.wrote = [&](const std::string& file) { observer.wrote(output, file); };
    }
    if (!output.write(sources, progress)) {
      all = false;
    } else if (observer.complete) {
      observer.complete(output);
    }
  }
  return all;
}

std::string LogFilePathFor(const std::string& program_folder, const std::string& user_id) {
  const std::string user_folder =
      user_id.empty() ? program_folder : EnsureSubfolder(program_folder, user_id);
  std::string logs = user_folder.empty() ? std::string() : EnsureSubfolder(user_folder, "Logs");
  // No separator is added after program_folder, so it must already end in '/'.
  if (logs.empty()) logs = program_folder + (user_id.empty() ? "" : user_id + "/") + "Logs/";
  return logs + user_id + "DualTaskLog.txt";
}

}  // namespace dualtask

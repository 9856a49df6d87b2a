/*
 * Carries out a run's closing writes in order and gathers their outcome, with one FolderSyncs
 * collecting folders from the result files and the log until SyncResultFolders syncs them.
 */
#include "recording/run_end_writes.h"

#include "recording/folder_syncs.h"
#include "recording/log_file.h"
#include "recording/post_run_outputs.h"

namespace dualtask {

RunEndWritten WriteRunEnd(const ResultSources& sources, ResultFilesLedger* ledger,
                          const RunLogPaths& log, const std::vector<PostRunOutput>& outputs,
                          const PostRunObserver& observer,
                          const std::function<void()>& before_log) {
  RunEndWritten written;
  FolderSyncs folders;
  written.files = WriteResultFiles(sources, ledger, &folders);
  if (!WritePostRunOutputs(sources, outputs, observer)) written.files = false;
  if (before_log) before_log();
  // After the outputs: the log keeps what they reported.
  const bool no_log = log.own.empty() && log.latest.empty();
  written.log = no_log || SaveRunLog(log, &folders);
  // A failure here withdraws both results, whichever file's folder it was; only a log nobody asked
  // for stays true.
  if (!SyncResultFolders(folders, sources.host, ledger)) {
    written.files = false;
    written.log = no_log;
  }
  return written;
}

}  // namespace dualtask

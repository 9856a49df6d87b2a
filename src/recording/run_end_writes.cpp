/*
 * Writes what a finished run leaves on the disk in a fixed order, gathering folders in one
 * FolderSyncs so that they are synced in a single step at the end, and folds every failure into
 * two flags.
 */
#include "recording/run_end_writes.h"

#include "recording/folder_syncs.h"
#include "recording/log_file.h"
#include "recording/post_run_outputs.h"

namespace dualtask {

RunEndWritten WriteRunEnd(const ResultSources& sources, ResultFilesLedger* ledger,
                          const std::string& log_path, const std::vector<PostRunOutput>& outputs,
                          const PostRunObserver& observer,
                          const std::function<void()>& before_log) {
  RunEndWritten written;
  FolderSyncs folders;
  written.files = WriteResultFiles(sources, ledger, &folders);
  if (!WritePostRunOutputs(sources, outputs, observer)) written.files = false;
  if (before_log) before_log();
  // After the outputs: the log keeps what they reported.
  written.log = log_path.empty() || SaveLog(log_path, &folders);
  // A failed sync takes back both flags, except that a log nobody asked for still counts as
  // written.
  if (!SyncResultFolders(folders, sources.host, ledger)) {
    written.files = false;
    written.log = log_path.empty();
  }
  return written;
}

}  // namespace dualtask

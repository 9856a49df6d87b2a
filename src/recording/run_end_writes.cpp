#include "recording/run_end_writes.h"

#include "recording/folder_syncs.h"
#include "recording/log.h"
#include "recording/post_run_outputs.h"

namespace dualtask {

RunEndWritten WriteRunEnd(const ResultSources& sources, ResultFilesLedger* ledger,
                          const std::string& log_path) {
  RunEndWritten written;
  FolderSyncs folders;
  written.files = WriteResultFiles(sources, ledger, &folders);
  if (!WritePostRunOutputs(sources)) written.files = false;
  // After the outputs: the log keeps what they reported.
  written.log = log_path.empty() || SaveLog(log_path, &folders);
  if (!SyncResultFolders(folders, sources.host, ledger)) {
    written.files = false;
    written.log = log_path.empty();
  }
  return written;
}

}  // namespace dualtask

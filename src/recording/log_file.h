#pragma once

#include <string>

#include "recording/result_files.h"

namespace dualtask {

class FolderSyncs;

// Writes the operator log to `path`, overwriting, and hands it to the disk before it returns. A
// failure (a file that cannot be created, a write or flush that fails) is reported in the "Saving
// the log" box with the system's error code, the path and the reason; returns false then.
bool SaveLog(const std::string& path);
// As above, but the folder entry of a new log file is left in `folders` for the caller to sync
// (SyncResultFolders) together with the other files of its folder.
bool SaveLog(const std::string& path, FolderSyncs* folders);

// Where a run's log is saved: its own copy, named after the run, and the participant's latest log
// (<UserId>DualTaskLog.txt), which stays a later run's when `latest` is empty. Without an own
// name (a run without a start event) only the latest is saved.
struct RunLogPaths {
  std::string own;
  std::string latest;
};
// The paths for the run of `sources` (its events give its start) below its program folder, the
// folders made when missing.
RunLogPaths RunLogPathsFor(const ResultSources& sources);
// Both saved (each as SaveLog does); false when either failed.
bool SaveRunLog(const RunLogPaths& paths, FolderSyncs* folders = nullptr);
// Where the log control's "Save log" and "Exit" save the log of the run that just ended; until a
// run sets them, they save to LogFileName alone.
void SetRunLogPaths(const RunLogPaths& paths);
// "Save log": the log to the paths set.
bool SaveCurrentLog();
// The log control's "Save log": SaveCurrentLog, and the operator told where it went (a box, and
// standard error). A failed save has said why in its own box.
bool SaveCurrentLogAndTell();

// At the end of an operator start: a log that holds lines and was never saved as it is now is
// saved where SaveCurrentLog saves it (the participant's Logs folder), and the operator is told
// where, in a box and on standard error; the run's timing summary is in it. Returns false when that
// save failed (its box said why), so that the program can stay open for another try.
bool SaveUnsavedLogAtExit();

}  // namespace dualtask

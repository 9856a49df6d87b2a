#pragma once

#include <string>

namespace dualtask {

class FolderSyncs;

// Writes the operator log to `path`, overwriting, and hands it to the disk before it returns. A
// failure (a file that cannot be created, a write or flush that fails) is reported in the "Saving
// the log" box with the system's error code, the path and the reason; returns false then.
bool SaveLog(const std::string& path);
// As above, but the folder entry of a new log file is left in `folders` for the caller to sync
// (SyncResultFolders) together with the other files of its folder.
bool SaveLog(const std::string& path, FolderSyncs* folders);

// At the end of an operator start: a log that holds lines and was never saved as it is now is
// saved to LogFileName (the participant's Logs folder), and the operator is told where, in a box
// and on standard error; the run's timing summary is in it. Returns false when that save failed
// (its box said why), so that the program can stay open for another try.
bool SaveUnsavedLogAtExit();

}  // namespace dualtask

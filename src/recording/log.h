#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dualtask {

class Host;
class FolderSyncs;

// The operator log: plain text lines without levels or time stamps, emptied at every run start.
// Main thread only; it holds no lock.
void AddLogLine(std::string_view text);
void ClearLog();
std::size_t LogLineCount();
// The whole log, every line followed by CR LF.
std::string LogText();
// Writes the log to `path`, overwriting, and hands it to the disk before it returns. A failure
// (a file that cannot be created, a write or flush that fails) is reported in the "Saving the log"
// box with the system's error code, the path and the reason; returns false then.
bool SaveLog(const std::string& path);
// As above, but the folder entry of a new log file is left in `folders` for the caller to sync
// (SyncResultFolders) together with the other files of its folder.
bool SaveLog(const std::string& path, FolderSyncs* folders);
void SetLogFileName(const std::string& path);
const std::string& LogFileName();

// At the end of an operator start: a log that holds lines and was never saved as it is now is
// saved to LogFileName (the participant's Logs folder), and the operator is told where, in a box
// and on standard error; the run's timing summary is in it. Returns false when that save failed
// (its box said why), so that the program can stay open for another try.
bool SaveUnsavedLogAtExit();

// The error register: counts errors for the whole program run (never reset), logs each as
// "ERROR: " + text and warns the operator from the hundredth on.
void RegisterError(std::string_view text);
int32_t ErrorCount();

// Sees every line added to the log, on the main thread, after it was added (the run journal keeps
// them); nullptr: none.
using LogObserver = void (*)(std::string_view line, void* context);
void SetLogObserver(LogObserver observer, void* context);

// The host that shows the log's message boxes; set once at start-up (tests set their fake).
void SetLogHost(Host* host);

// Empties the log and sets the error count back to 0: for tests only, the program never does this.
void ResetLogForTesting();

}  // namespace dualtask

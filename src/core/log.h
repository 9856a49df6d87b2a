#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dualtask {

class Host;

// The operator log: plain text lines without levels or time stamps, emptied at every run start.
// Main thread only; it holds no lock. Saving it to a file is recording/log_file.h.
void AddLogLine(std::string_view text);
void ClearLog();
std::size_t LogLineCount();
// The whole log, every line followed by CR LF.
std::string LogText();
void SetLogFileName(const std::string& path);
const std::string& LogFileName();

// Whether the lines as they are now went to a file (recording/log_file.h saves them and marks it);
// a new line or ClearLog makes it false again.
bool LogSavedAsItIs();
void MarkLogSaved();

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
Host* LogHost();

// Empties the log and sets the error count back to 0: for tests only, the program never does this.
void ResetLogForTesting();

}  // namespace dualtask

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dualtask {

class Host;

// The operator log: plain text lines without levels or time stamps, emptied at every run start.
// Main thread only; it holds no lock.
void AddLogLine(std::string_view text);
void ClearLog();
std::size_t LogLineCount();
// The whole log, every line followed by CR LF.
std::string LogText();
// Writes the log to `path`, overwriting; a file that cannot be created is reported in the
// "Saving the log" box and nothing is written.
void SaveLog(const std::string& path);
void SetLogFileName(const std::string& path);
const std::string& LogFileName();

// The error register: counts errors for the whole program run (never reset), logs each as
// "ERROR: " + text and warns the operator from the hundredth on.
void RegisterError(std::string_view text);
int32_t ErrorCount();

// The host that shows the log's message boxes; set once at start-up (tests set their fake).
void SetLogHost(Host* host);

// Empties the log and sets the error count back to 0: for tests only, the program never does this.
void ResetLogForTesting();

}  // namespace dualtask

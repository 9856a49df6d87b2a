#pragma once

// Reads the runs of sessions recorded earlier back from their result files, for their reports. The
// event file holds all a report needs: the parameters and results reports and the full event list.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recording/event_list.h"
#include "report/session_report.h"

namespace dualtask::report {

class LegacyFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LegacyRun {
  ReportInputs inputs;
  std::vector<EventRecord> events;
  std::string start_clock;  // the run's start as its event line writes it ("9:05:03.042")
  // What makes the run's report doubtful: no run end event, event lines that cannot be read, a
  // file that ends in the middle of a line. Empty for a run written whole.
  std::vector<std::string> problems;
};

// The line a simulated participant's run's operator log begins with.
inline constexpr std::string_view kSimulatedRunLogLine =
    "Simulated participant (dualtask-sim), not a person";

// The runs of an event file's text, one per block, in the file's order (a file collects every run
// with the same name parts). Blocks without an event list are left out.
std::vector<LegacyRun> ParseEventFile(std::string_view text);

// The run's event file for any of its files: the event file itself, the tracking, memory search or
// memory check file. Throws LegacyFileError for a name that is none of these.
std::string EventFileFor(const std::string& path);

// Where the report of an event file's run goes: the Logs folder of the participant's folder when
// the file lies in its Events folder (where runs write it), otherwise beside the file.
std::string ReportPathFor(const std::string& event_file);

// The last run of the event file at `path`, with participant and session taken from its name.
// Throws LegacyFileError when the file cannot be read or holds no run.
LegacyRun ReadLastRun(const std::string& event_file);
// Every run of the event file, in its blocks' order, named as ReadLastRun names them. Throws
// LegacyFileError when the file cannot be read or holds no run.
std::vector<LegacyRun> ReadRuns(const std::string& event_file);

// The run's own report, named after its start as the program names it:
// <Logs>/<stem>Report<tag>-<YYYYMMDD-HHMMSS>.png; ReportPathFor when the start is not known.
std::string OwnReportPathFor(const std::string& event_file, const LegacyRun& run);

// The timer's registered errors from the participant's saved operator log
// (<user folder>/Logs/<user>DualTaskLog.txt), when that log is the run's own: the log holds only
// the last run saved, so it must name the run's start to the millisecond. nullopt otherwise.
std::optional<TimingFacts> TimingFactsFromSavedLog(const std::string& event_file,
                                                   const LegacyRun& run);

// The run's saved operator log: its own (<Logs>/<stem>DualTaskLog<tag>-<start>.txt), else the
// participant's latest when that is the run's (as above); nullopt otherwise.
std::optional<std::string> SavedLogOfRun(const std::string& event_file, const LegacyRun& run);

// Whether an operator log is that of a simulated participant's run.
bool IsSimulatedRunLog(std::string_view log_text);

}  // namespace dualtask::report

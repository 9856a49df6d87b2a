#pragma once

// The names that tie a run's own files to the run. Runs of one participant with the same name
// parts share the result files (each appends its block) and the participant's latest log and
// report; each run also keeps its own log and report, named after its start on the wall clock,
// so that no later run and no recovery of an earlier one ever replaces them.

#include <string>
#include <string_view>

#include "recording/result_files.h"

namespace dualtask {

// The run's start on the local wall clock, to the second: "20240101-090007". Taken from the
// run's start event; empty when the events hold none.
std::string RunStartStamp(const ResultSources& sources);
// The stamp of a wall-clock time.
std::string StampOf(DateTime when);

// The run's own log in its Logs folder: <stem>DualTaskLog<tag>-<stamp>.txt.
std::string RunLogFileName(const ResultSources& sources, const std::string& stamp);
// The run's own report in its Logs folder, without the extension: <stem>Report<tag>-<stamp>.
std::string RunReportStem(const ResultSources& sources, const std::string& stamp);

// Whether `folder` holds a run's own log (`kind` "DualTaskLog", any stem) or report (`kind` the
// report's "<stem>Report<tag>") of a later start than `stamp`, with the extension `extension`:
// the latest names then belong to that run and stay as they are.
bool LaterRunIn(const std::string& folder, std::string_view kind, std::string_view extension,
                const std::string& stamp);

}  // namespace dualtask

#pragma once

// The report of the run that just ended, made after the result files are written: built here from
// the same sources, drawn and saved by an output the program (or a test) hands in, since drawing
// needs the window system's painter.

#include <optional>
#include <string>

#include "recording/result_files.h"
#include "report/session_report.h"

namespace dualtask::report {

class SessionReportOutput {
 public:
  virtual ~SessionReportOutput() = default;
  // Draws the report and saves it at `png_path` (and beside it in other forms the output knows).
  // The output may fill in what only it knows, such as the display back end. False when nothing
  // could be saved.
  virtual bool Save(SessionReport& report, const std::string& png_path) = 0;
  // Shows the report saved last to the operator (an operator start's end).
  virtual void ShowSaved() = 0;
};

ReportInputs ReportInputsFrom(const ResultSources& sources);

// <user folder>/Logs/<stem>Report<tag>.png, the folders made when missing; the same name parts as
// the result files. The participant's latest report of those name parts.
std::string SessionReportPath(const ResultSources& sources);
// The run's own report, named after its start: <user folder>/Logs/<stem>Report<tag>-<stamp>.png;
// SessionReportPath for a run without a start event.
std::string RunReportPath(const ResultSources& sources);

// What the run's report shows beyond the result files' sources.
struct RunReportExtras {
  std::string session_id;        // the operator's session id; empty: none given
  std::string display_back_end;  // empty: not known
  std::optional<bool> display_locked;
  // nullopt: the counts are taken from the timing errors registered in the operator log.
  std::optional<TimingFacts> timing;
};

// Builds the report of the run and has `output` save it as the run's own (RunReportPath); the
// run's PNG and PDF are then copied to the latest names unless a later run's own report is there.
// Returns the path saved; empty when there is no output or saving failed. Never throws: the report
// is a courtesy to the operator and must not cost the session its ending.
std::string MakeRunReport(const ResultSources& sources, SessionReportOutput* output,
                          const RunReportExtras& extras = {});

}  // namespace dualtask::report

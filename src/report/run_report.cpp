#include "report/run_report.h"

#include <exception>

#include "core/build_version.h"
#include "core/log.h"
#include "recording/number_format.h"

namespace dualtask::report {

ReportInputs ReportInputsFrom(const ResultSources& s) {
  ReportInputs inputs;
  ReportHeader& h = inputs.header;
  h.participant = s.user_id;
  h.session = ResultFileStem(s) + s.score_tag;
  h.run_number = s.run_number;
  h.nominal_duration = s.run_duration;
  h.lambda = s.lambda;
  h.gain = s.gain;
  h.refresh_rate = s.refresh_rate;
  h.maximum_deviation = s.maximum_deviation;
  h.memory_set = s.memory_set;
  h.score = s.final_score;
  h.nominal_score = s.nominal_score;
  if (s.events != nullptr) {
    for (uint32_t k = 1; k <= s.events->count; ++k) {
      const EventRecord& e = s.events->records[k];
      if (e.kind == 'S') {
        h.date_time = FormatShortDate(e.wall.wall_clock) + " " + FormatClock(e.wall.wall_clock);
        break;
      }
    }
  }
  return inputs;
}

std::string SessionReportPath(const ResultSources& s) {
  const std::string user_folder =
      s.user_id.empty() ? s.program_folder : EnsureSubfolder(s.program_folder, s.user_id);
  const std::string logs =
      user_folder.empty() ? std::string() : EnsureSubfolder(user_folder, "Logs");
  if (logs.empty()) return {};
  return logs + ResultFileStem(s) + "Report" + s.score_tag + ".png";
}

std::string MakeRunReport(const ResultSources& sources, SessionReportOutput* output,
                          const RunReportExtras& extras) {
  if (output == nullptr || sources.events == nullptr) return {};
  try {
    const std::string path = SessionReportPath(sources);
    if (path.empty()) return {};
    SessionReport report = BuildSessionReport(ReportInputsFrom(sources), *sources.events);
    if (!extras.session_id.empty()) {
      report.header.session = extras.session_id + " (" + report.header.session + ")";
    }
    report.header.display_back_end = extras.display_back_end;
    report.header.display_locked = extras.display_locked;
    report.header.program_build = ProgramBuild();
    // Without the timer's own counts, its registered timing errors are the run's account.
    report.timing = extras.timing ? *extras.timing : TimingFactsFromLog(LogText());
    return output->Save(report, path) ? path : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace dualtask::report

/*
 * Turns a finished run's result sources into a saved picture and returns its path. MakeRunReport
 * drives the work: it picks a name carrying the run's start stamp, builds the report from the
 * sources and their events, adds what the caller knows beyond them, and has the output save it.
 * Only then are the saved files copied to the stampless latest names, since the copy reads them
 * back from disk. An empty path stands for failure all the way through.
 */
#include "report/run_report.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>

#include "core/build_version.h"
#include "core/log.h"
#include "recording/number_format.h"
#include "recording/run_names.h"

namespace dualtask::report {

// Leaves the measured duration to the event walk, and the display and build fields to
// MakeRunReport. Without a start event the date stays empty.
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
    // Records are numbered from 1, so the loop runs up to and including count; the first start
    // event wins.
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
  // The parts are joined without a separator, so the folder text has to end in one; RunReportPath
  // and CopyToLatest cut at that last slash.
  return logs + ResultFileStem(s) + "Report" + s.score_tag + ".png";
}

std::string RunReportPath(const ResultSources& s) {
  const std::string latest = SessionReportPath(s);
  const std::string stamp = RunStartStamp(s);
  if (latest.empty() || stamp.empty()) return latest;
  return latest.substr(0, latest.rfind('/') + 1) + RunReportStem(s, stamp) + ".png";
}

namespace {

// `from` copied over `to` whole or not at all: a reader never finds half a picture.
void CopyReplacing(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string part = to + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings out a failed write while the old target is still untouched.
    if (!out.flush()) {
      std::remove(part.c_str());
      return;
    }
  }
  if (std::rename(part.c_str(), to.c_str()) != 0) std::remove(part.c_str());
}

// The run's own report copied to the latest names, unless a later run's own report is there.
void CopyToLatest(const ResultSources& s, const std::string& own) {
  const std::string latest = SessionReportPath(s);
  // A run without a start stamp was saved under the latest name already, so there is nothing to
  // copy.
  if (own == latest) return;
  const std::string folder = latest.substr(0, latest.rfind('/') + 1);
  const std::string stamp = RunStartStamp(s);
  if (LaterRunIn(folder, ResultFileStem(s) + "Report" + s.score_tag, ".png", stamp)) return;
  // Swaps the last four characters, so "a.png" gives "a.pdf"; the path must end in ".png".
  const auto pdf = [](const std::string& png) { return png.substr(0, png.size() - 4) + ".pdf"; };
  CopyReplacing(own, latest);
  CopyReplacing(pdf(own), pdf(latest));
}

}  // namespace

std::string MakeRunReport(const ResultSources& sources, SessionReportOutput* output,
                          const RunReportExtras& extras) {
  if (output == nullptr || sources.events == nullptr) return {};
  try {
    const std::string path = RunReportPath(sources);
    if (path.empty()) return {};
    SessionReport report = BuildSessionReport(ReportInputsFrom(sources), *sources.events);
    if (!extras.session_id.empty()) {
      // The operator's id goes in front and the file name parts stay in brackets, as in "12 (07T3
      // DL)".
      report.header.session = extras.session_id + " (" + report.header.session + ")";
    }
    report.header.display_back_end = extras.display_back_end;
    report.header.display_locked = extras.display_locked;
    report.header.program_build = ProgramBuild();
    // Without the timer's own counts, its registered timing errors are the run's account.
    report.timing = extras.timing ? *extras.timing : TimingFactsFromLog(LogText());
    if (!output->Save(report, path)) return {};
    CopyToLatest(sources, path);
    return path;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace dualtask::report

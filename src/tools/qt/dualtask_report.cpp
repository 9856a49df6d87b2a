// dualtask-report FILE... [--out PATH] [--no-pdf]: draws the one-page report of runs recorded
// earlier from their result files. Each FILE is an event file or one of the run's tracking, memory
// search or memory check files; the run's event file holds all the report needs. The report of the
// file's last run goes where the program would have put it (the participant's Logs folder), or to
// --out: a file name for a single run, a folder for several.

#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/qt/window_system_start.h"
#include "core/command_line.h"
#include "report/legacy_result_reader.h"
#include "report/qt/report_painter.h"

namespace {

constexpr const char* kName = "dualtask-report";
constexpr const char* kUsage = R"(Usage: dualtask-report [--out PNG-or-folder] [--no-pdf] FILE...
       dualtask-report -h | --help | --version
Draws the one-page report (tracking, answers, timing) of runs recorded earlier.
FILE is a run's event file (<user>/Events/<stem>Events<tag>.txt) or its
tracking, memory search or memory check file; the report of the file's last
run is written to <user>/Logs/<stem>Report<tag>.png and .pdf, and its path is
printed. No display is needed.

Options:
  --out PATH  the PNG to write, or the folder to write each report to
  --no-pdf    write the PNG only
  -h, --help  this text
  --version   the version, its package revision and the commit of the build

Exit status:
  0  every report written
  1  a file could not be read or a report not written (the reason is on
     standard error)
  2  wrong usage

Files:
  <user>/Logs/<user>DualTaskLog.txt
          the run's saved log, for the timing part of the page

Examples:
  dualtask-report 07/Events/07T3EventsDL.txt
  dualtask-report --out reports/ --no-pdf */Events/*.txt
)";

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace dualtask::report;
  namespace cli = dualtask::cli;
  std::string out;
  bool no_pdf = false;
  const cli::OptionParser::Outcome outcome =
      cli::OptionParser({kName, kUsage})
          .Text("--out", "a PNG file or a folder", out)
          .Flag("--no-pdf", no_pdf)
          .Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.exit_status) return *outcome.exit_status;
  const std::vector<std::string>& files = outcome.operands;
  const bool with_pdf = !no_pdf;
  if (files.empty()) return cli::UsageError(kName, "no FILE given");

  // Drawing text needs a GUI application object, never a window: no display is needed.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Only a platform the environment named can fail here (QT_QPA_PLATFORM=xcb without a display):
  // one line instead of Qt's abort.
  if (const dualtask::WindowSystemChoice window_system = dualtask::ChooseProgramWindowSystem(false);
      window_system.kind == dualtask::WindowSystemChoice::Kind::kRefuse) {
    std::fprintf(stderr, "%s: %s\n", kName, window_system.note.c_str());
    return 2;
  }
  QGuiApplication app(argc, argv);

  std::vector<std::string> event_files;
  std::set<std::string> seen;
  int failures = 0;
  auto fail = [&failures](const std::string& text) {
    std::fprintf(stderr, "dualtask-report: %s\n", text.c_str());
    ++failures;
  };
  for (const std::string& file : files) {
    try {
      const std::string event_file = EventFileFor(file);
      std::error_code ignored;  // a path that cannot be resolved counts as itself
      fs::path key = fs::weakly_canonical(event_file, ignored);
      if (key.empty()) key = event_file;
      if (seen.insert(key.string()).second) event_files.push_back(event_file);
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
  std::error_code error;
  const bool out_is_folder = !out.empty() && (event_files.size() > 1 ||
                                              fs::is_directory(out, error) || out.ends_with("/"));
  if (out_is_folder && !fs::create_directories(out, error) && !fs::is_directory(out)) {
    fail("cannot make the folder " + out + ": " + error.message());
    return 1;
  }

  for (const std::string& event_file : event_files) {
    try {
      const LegacyRun run = ReadLastRun(event_file);
      SessionReport report = BuildSessionReport(run.inputs, run.events);
      if (auto timing = TimingFactsFromSavedLog(event_file, run)) report.timing = *timing;
      if (const auto log = SavedLogOfRun(event_file, run)) {
        report.header.simulated = report.header.simulated || IsSimulatedRunLog(*log);
      }
      // A doubtful run still gets its report, marked, and the warning goes with it.
      report.header.warnings = run.problems;
      for (const std::string& problem : run.problems) {
        std::fprintf(stderr, "dualtask-report: warning: %s: %s\n", event_file.c_str(),
                     problem.c_str());
      }
      std::string target = ReportPathFor(event_file);
      if (out_is_folder) {
        target = (fs::path(out) / fs::path(target).filename()).string();
      } else if (!out.empty()) {
        target = out;
      }
      QString save_error;
      if (!SaveSessionReport(report, QString::fromStdString(target), with_pdf, &save_error)) {
        fail(save_error.toLocal8Bit().constData());
        continue;
      }
      std::printf("%s\n", target.c_str());
    } catch (const LegacyFileError& e) {
      fail(e.what());
    } catch (const std::exception& e) {
      fail(event_file + ": " + e.what());
    }
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

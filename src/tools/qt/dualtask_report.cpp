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
constexpr const char* kUsage =
    R"(Usage: dualtask-report [--out PNG-or-folder] [--no-pdf] [--block N | --all]
                       FILE...
       dualtask-report -h | --help | --version
Draws the one-page report (tracking, answers, timing) of runs recorded earlier.
FILE is a run's event file (<user>/Events/<stem>Events<tag>.txt) or its
tracking, memory search or memory check file. A file holds a block for every
run with the same name parts; by default the report of its last block is
written to <user>/Logs/<stem>Report<tag>.png and .pdf, its path is printed and,
when the file holds more than one block, the block drawn is named on standard
error. No display is needed.

Options:
  --out PATH  the PNG to write, or the folder to write each report to
  --no-pdf    write the PNG only
  --block N   draw the file's block N (from 1) under the run's own name
              <stem>Report<tag>-<start>.png
  --all       draw every block of the file, each under the run's own name
  -h, --help  this text
  --version   the version, its package revision and the commit of the build

Exit status:
  0  every report written
  1  a file could not be read or a report not written (the reason is on
     standard error)
  2  wrong usage

Files:
  <user>/Logs/<user>DualTaskLog.txt
          the latest run's saved log; each run's own log beside it gives the
          timing part of that run's page

Examples:
  dualtask-report 07/Events/07T3EventsDL.txt
  dualtask-report --all 07/Events/07T3EventsDL.txt
  dualtask-report --out reports/ --no-pdf */Events/*.txt
)";

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace dualtask::report;
  namespace cli = dualtask::cli;
  std::string out;
  bool no_pdf = false;
  bool all = false;
  int block = 0;
  const cli::OptionParser::Outcome outcome =
      cli::OptionParser({kName, kUsage})
          .Text("--out", "a PNG file or a folder", out)
          .Flag("--no-pdf", no_pdf)
          .Flag("--all", all)
          .Integer("--block", block, 1, 1000000)
          .Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.exit_status) return *outcome.exit_status;
  const std::vector<std::string>& files = outcome.operands;
  const bool with_pdf = !no_pdf;
  if (files.empty()) return cli::UsageError(kName, "no FILE given");
  if (all && block > 0) return cli::UsageError(kName, "--block and --all go not together");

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
  const bool out_is_folder = !out.empty() && (event_files.size() > 1 || all ||
                                              fs::is_directory(out, error) || out.ends_with("/"));
  if (out_is_folder && !fs::create_directories(out, error) && !fs::is_directory(out)) {
    fail("cannot make the folder " + out + ": " + error.message());
    return 1;
  }

  for (const std::string& event_file : event_files) {
    std::vector<LegacyRun> runs;
    try {
      runs = ReadRuns(event_file);
    } catch (const LegacyFileError& e) {
      fail(e.what());
      continue;
    }
    const std::size_t count = runs.size();
    std::size_t first = count - 1;
    std::size_t last = count - 1;
    if (all) {
      first = 0;
    } else if (block > 0) {
      if (static_cast<std::size_t>(block) > count) {
        fail(event_file + " holds " + std::to_string(count) + " block" + (count == 1 ? "" : "s") +
             ", not " + std::to_string(block));
        continue;
      }
      first = last = static_cast<std::size_t>(block) - 1;
    } else if (count > 1) {
      std::fprintf(stderr,
                   "dualtask-report: %s: block %zu of %zu, the last (--block N or --all for the "
                   "others)\n",
                   event_file.c_str(), count, count);
    }
    for (std::size_t b = first; b <= last; ++b) {
      try {
        LegacyRun& run = runs[b];
        if (count > 1) {
          run.inputs.header.session +=
              ", block " + std::to_string(b + 1) + " of " + std::to_string(count);
        }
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
        // The last block keeps the latest name, as the program gives it; a block asked for by
        // number gets the run's own name, which no other run takes.
        std::string target =
            all || block > 0 ? OwnReportPathFor(event_file, run) : ReportPathFor(event_file);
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
      } catch (const std::exception& e) {
        fail(event_file + ": " + e.what());
      }
    }
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

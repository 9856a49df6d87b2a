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

#include "report/legacy_result_reader.h"
#include "report/qt/report_painter.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: dualtask-report [--out PNG-or-folder] [--no-pdf] FILE...\n"
      "  FILE: a run's event file (<user>/Events/<stem>Events<tag>.txt) or its tracking,\n"
      "  memory search or memory check file. The report of the file's last run is written\n"
      "  to <user>/Logs/<stem>Report<tag>.png (and .pdf) unless --out says otherwise.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace dualtask::report;
  std::vector<std::string> files;
  std::string out;
  bool with_pdf = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--no-pdf") {
      with_pdf = false;
    } else if (arg == "--help" || arg == "-h" || arg.starts_with("--")) {
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage();

  // Drawing text needs a GUI application object, never a window: no display is needed.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);

  std::vector<std::string> event_files;
  std::set<std::string> seen;
  int failures = 0;
  for (const std::string& file : files) {
    try {
      const std::string event_file = EventFileFor(file);
      if (seen.insert(fs::weakly_canonical(event_file).string()).second) {
        event_files.push_back(event_file);
      }
    } catch (const LegacyFileError& e) {
      std::fprintf(stderr, "dualtask-report: %s\n", e.what());
      ++failures;
    }
  }
  const bool out_is_folder =
      !out.empty() && (event_files.size() > 1 || fs::is_directory(out) || out.ends_with("/"));
  if (out_is_folder) fs::create_directories(out);

  for (const std::string& event_file : event_files) {
    try {
      const LegacyRun run = ReadLastRun(event_file);
      SessionReport report = BuildSessionReport(run.inputs, run.events);
      if (auto timing = TimingFactsFromSavedLog(event_file, run)) report.timing = *timing;
      std::string target = ReportPathFor(event_file);
      if (out_is_folder) {
        target = (fs::path(out) / fs::path(target).filename()).string();
      } else if (!out.empty()) {
        target = out;
      }
      QString error;
      if (!SaveSessionReport(report, QString::fromStdString(target), with_pdf, &error)) {
        std::fprintf(stderr, "dualtask-report: %s\n", error.toLocal8Bit().constData());
        ++failures;
        continue;
      }
      std::printf("%s\n", target.c_str());
    } catch (const LegacyFileError& e) {
      std::fprintf(stderr, "dualtask-report: %s\n", e.what());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

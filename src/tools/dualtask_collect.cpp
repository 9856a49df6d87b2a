// dualtask-collect: a study's tidy tables in one command. Reads every run below a program folder
// (every block of every participant's result files, linked to its run in the folder's dataset)
// and writes trials.tsv, seconds.tsv, runs.tsv and codebook.json for R, pandas and the like.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/study_runs.h"
#include "analysis/study_tables.h"
#include "core/command_line.h"
#include "platform/system/program_folder.h"

using namespace dualtask;

constexpr const char* kUsage = R"(Usage: dualtask-collect [FOLDER] --out DIR
       dualtask-collect -h | --help | --version
Reads every run below the program folder FOLDER (default: $DUALTASK_HOME, else
the program's own folder): each block of each participant's result files, with
its session and presented onsets from the folder's BIDS dataset where that
names it, and writes a study's tables into DIR. They are tab-separated with a
header line, NA for a missing value (see docs/analysis.md).

Options:
  --out DIR   the folder for the tables (needed)
  -h, --help  this text
  --version   the version, its package revision and the commit of the build

Exit status:
  0  the tables were written
  1  FOLDER is no folder or a table could not be written
  2  wrong usage

Environment:
  DUALTASK_HOME  the program folder when FOLDER is not given

Files:
  DIR/trials.tsv     one row per memory search trial of every run
  DIR/seconds.tsv    one row per second of tracking of every run
  DIR/runs.tsv       one row per run: durations, counts, hit rate, median RT,
                     tracking, timing
  DIR/codebook.json  every column's meaning and unit

Examples:
  dualtask-collect --out tables
)";

// Usage is settled first, then the folder, then the runs are read. Each early return comes before
// WriteStudyTables is called, so a refused command writes no table.
int main(int argc, char** argv) {
  std::string out;
  cli::OptionParser parser({"dualtask-collect", kUsage});
  parser.Text("--out", "a folder", out);
  const cli::OptionParser::Outcome outcome =
      parser.Parse(std::vector<std::string>(argv + 1, argv + argc));
  // A set status means that parsing has already decided how the program ends, so the operands are
  // not looked at.
  if (outcome.exit_status) return *outcome.exit_status;
  const std::vector<std::string>& operands = outcome.operands;
  if (operands.size() > 1) {
    return cli::UsageError("dualtask-collect", "one FOLDER at most, not \"" + operands[1] + "\"");
  }
  // An absent --out and an empty one look the same here, and both are refused: there is no default
  // folder for the tables.
  if (out.empty()) return cli::UsageError("dualtask-collect", "--out DIR is needed");
  const std::string folder = operands.empty() ? ProgramFolder() : operands[0];
  std::error_code error;
  // With an error code passed in, the check returns false instead of throwing, so a path that is
  // missing or cannot be examined ends with the message below and status 1.
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "dualtask-collect: %s is no folder.\n", folder.c_str());
    return 1;
  }
  // An empty list is not refused here: it goes on to the table builder like a full one.
  const std::vector<analysis::StudyRun> runs = analysis::ReadStudyRuns(folder);
  std::string problem;
  // The writer's reason comes back in `problem`, which is read only after a failure.
  if (!analysis::WriteStudyTables(analysis::BuildStudyTables(runs), out, &problem)) {
    std::fprintf(stderr, "dualtask-collect: %s\n", problem.c_str());
    return 1;
  }
  // Counts the runs linked to the dataset, so a gap shows in the closing line: with 12 runs of
  // which 9 are linked it prints "12 runs (9 of them in the dataset)".
  std::size_t in_dataset = 0;
  for (const analysis::StudyRun& run : runs) in_dataset += run.dataset ? 1 : 0;
  std::printf("%zu runs (%zu of them in the dataset) from %s written to %s\n", runs.size(),
              in_dataset, folder.c_str(), out.c_str());
  return 0;
}

// Writes the result files and the log of runs that did not end: a crash, a kill or a power cut
// left their journals behind.
//
//   dualtask-recover [FOLDER]
//
// FOLDER is the program folder (default: the program's own, or $DUALTASK_HOME). Each recovered
// run's files get what they are missing of it, appended like any run's; what the run's end had
// written already is left as it is. Its saved log says that it was recovered, what was written
// and what was found. A journal that a running program is writing is left alone; a run whose
// files cannot be written keeps its journal for the next call; a damaged journal gives every
// intact event and is kept as "<journal>.damaged"; a journal that cannot be trusted is refused
// and kept so. Exit status: 0 when every run was recovered whole (or there was none), 1 otherwise.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/console_host.h"
#include "platform/system/program_folder.h"
#include "platform/system/wall_clock.h"
#include "recording/journal/recovery.h"
#include "recording/log.h"

using namespace dualtask;

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::fprintf(stderr,
                 "usage: dualtask-recover [FOLDER]\n"
                 "Writes the result files and the log of every run below the program folder\n"
                 "FOLDER (default: $DUALTASK_HOME or the program's folder) whose journal shows\n"
                 "that it did not end.\n");
    return argc == 2 ? 0 : 2;
  }
  std::string folder = argc == 2 ? argv[1] : ProgramFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';

  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "dualtask-recover: %s is no folder.\n", folder.c_str());
    return 1;
  }

  ConsoleHost host("dualtask-recover");
  SetLogHost(&host);
  int left = 0;
  int recovered = 0;
  for (const std::string& path : journal::FindJournals(folder)) {
    const journal::RecoveryOutcome outcome =
        journal::RecoverJournal(path, folder, LocalNow(), &host);
    using Kind = journal::RecoveryOutcome::Kind;
    std::printf("%s\n", outcome.summary.c_str());
    if (outcome.kind == Kind::Recovered || outcome.kind == Kind::Damaged) ++recovered;
    if (outcome.kind == Kind::Failed || outcome.kind == Kind::Unreadable ||
        outcome.kind == Kind::Damaged) {
      ++left;
    }
  }
  if (recovered == 0 && left == 0) std::printf("No unfinished runs in %s.\n", folder.c_str());
  std::fflush(stdout);
  SetLogHost(nullptr);
  return left == 0 ? 0 : 1;
}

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
// and kept so. A scripted start's store, named in its journal, gets RUNNING/DUAL_TASK 0 (and the
// run's scores while the flag was still up). Exit status: 0 when every run was recovered whole
// (or there was none), 1 otherwise.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_host.h"
#include "core/command_line.h"
#include "core/log.h"
#include "experiment/recovered_handshake.h"
#include "export/standard_outputs.h"
#include "params/parameter_store.h"
#include "platform/store/default_store.h"
#include "platform/system/instance_lock.h"
#include "platform/system/program_folder.h"
#include "platform/system/wall_clock.h"
#include "recording/journal/recovery.h"

using namespace dualtask;

constexpr const char* kUsage = R"(Usage: dualtask-recover [FOLDER]
       dualtask-recover -h | --help | --version
Writes the result files and the log of every run below the program folder
FOLDER whose journal shows that it did not end (a crash, a kill, a power cut),
as the program would have for a run stopped at its last event. What the run's
end had written is left as it is; a second call does nothing more. A scripted
start's store gets the end of its handshake: RUNNING/DUAL_TASK 0, and the
recovered run's scores while no later run wrote its own.

Options:
  -h, --help  this text
  --version   the version, its package revision and the commit of the build

Exit status:
  0  nothing is left to recover
  1  a run could not be recovered (its journal is kept), a store could not be
     written or FOLDER is no folder
  2  wrong usage

Environment:
  DUALTASK_HOME  the program folder when FOLDER is not given

Files:
  FOLDER/<user>/Journal/*.journal
          the journals of runs that did not end
  ${XDG_DATA_HOME:-~/.local/share}/dualtask/
          an installed program's program folder, unless DUALTASK_HOME is set

Examples:
  dualtask-recover
  dualtask-recover /srv/lab/dualtask
)";

// The stores the recovered runs were started with get their handshake's end. False when a
// store could not be written.
bool EndHandshakes(const std::vector<RecoveredRun>& runs) {
  std::string database;
  try {
    database = store::DefaultStoreDatabasePath().string();
    params::SetStoreBackend(store::OpenDefaultStoreBackend());
  } catch (const std::exception& error) {
    std::printf("The parameter store cannot be opened (%s): RUNNING/DUAL_TASK is still up.\n",
                error.what());
    return false;
  }
  // A store a running program holds is its own; the locks taken stay held while writing.
  std::vector<std::unique_ptr<InstanceLock>> held;
  const auto in_use = [&](const std::string& store) {
    InstanceLock::Result result{};
    std::string reason;
    auto lock = InstanceLock::TryAcquire(StoreLockPath(database, store), result, reason);
    if (lock) held.push_back(std::move(lock));
    return result == InstanceLock::Result::HeldElsewhere;
  };
  bool all = true;
  for (const std::string& line : EndRecoveredHandshakes(runs, in_use)) {
    std::printf("%s\n", line.c_str());
    if (line.find("still up") != std::string::npos) all = false;
  }
  return all;
}

int main(int argc, char** argv) {
  const cli::OptionParser::Outcome outcome =
      cli::OptionParser({"dualtask-recover", kUsage})
          .Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.exit_status) return *outcome.exit_status;
  const std::vector<std::string>& operands = outcome.operands;
  if (operands.size() > 1) {
    return cli::UsageError("dualtask-recover", "one FOLDER at most, not \"" + operands[1] + "\"");
  }
  std::string folder = operands.empty() ? ProgramFolder() : operands[0];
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
  std::vector<RecoveredRun> handshakes;
  for (const std::string& path : journal::RecoveryOrder(journal::FindJournals(folder))) {
    const journal::RecoveryOutcome outcome =
        journal::RecoverJournal(path, folder, LocalNow(), &host, StandardPostRunOutputs());
    using Kind = journal::RecoveryOutcome::Kind;
    std::printf("%s\n", outcome.summary.c_str());
    if (outcome.kind == Kind::Recovered || outcome.kind == Kind::Damaged) {
      ++recovered;
      if (!outcome.store.empty()) {
        handshakes.push_back({outcome.store, outcome.start, outcome.score, outcome.nominal_score});
      }
    }
    if (outcome.kind == Kind::Failed || outcome.kind == Kind::Unreadable ||
        outcome.kind == Kind::Damaged) {
      ++left;
    }
  }
  if (recovered == 0 && left == 0) std::printf("No unfinished runs in %s.\n", folder.c_str());
  if (!handshakes.empty() && !EndHandshakes(handshakes)) ++left;
  std::fflush(stdout);
  SetLogHost(nullptr);
  return left == 0 ? 0 : 1;
}

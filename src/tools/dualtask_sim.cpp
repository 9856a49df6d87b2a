// dualtask-sim: pilots a study before anyone sits down. Plays whole sessions headless with a
// simulated participant and writes the files a real session writes, or sweeps one setting and
// prints a table of what a lab would see.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "core/build_version.h"
#include "core/command_line.h"
#include "simulation/session_workers.h"
#include "simulation/simulated_study.h"
#include "simulation/simulation_options.h"
#include "simulation/simulation_run.h"
#include "simulation/sweep_note.h"
#include "simulation/sweep_shards.h"

int main(int argc, char** argv) {
  using namespace dualtask::simulation;
  namespace cli = dualtask::cli;
  const std::string usage = SimulationUsage();
  if (argc > 1 && std::string(argv[1]) == "merge") {
    const cli::OptionParser::Outcome parts =
        cli::OptionParser({"dualtask-sim", usage})
            .Parse(std::vector<std::string>(argv + 2, argv + argc));
    if (parts.exit_status) return *parts.exit_status;
    if (parts.operands.empty()) return cli::UsageError("dualtask-sim", "merge needs PART files");
    return MergeSweepPartsCommand(parts.operands, std::cout, std::cerr);
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto status = cli::AnswerHelpOrVersion({"dualtask-sim", usage}, args)) return *status;
  const SimulationCommand command = ParseSimulationCommand(args);
  if (!command.error.empty()) return cli::UsageError("dualtask-sim", command.error);
  try {
    const int jobs = command.jobs > 0 ? command.jobs : DefaultJobs();
    if (command.sweep && command.shard) {
      RunSweepShard(command.settings, *command.sweep, *command.shard, jobs,
                    "dualtask-sim " + dualtask::ProgramBuild(), command.part_path);
      std::cerr << "Part " << command.shard->index << " of " << command.shard->count
                << " written to " << command.part_path << "\n";
      return 0;
    }
    if (command.sweep) {
      const std::vector<SweepRow> rows =
          RunSweep(command.settings, *command.sweep, &std::cout, jobs);
      // The table stays plain CSV on standard output; the reading of it goes to standard error.
      if (command.sweep->name == "lambda") {
        std::cerr << LambdaSweepNote(command.settings, rows);
      }
      return 0;
    }
    if (const auto refusal = MixRefusal(command.settings)) {
      std::cerr << "dualtask-sim: " << *refusal << "\n";
      return 2;
    }
    DescribeSimulatedDataset(command.settings, args);
    int unfinished = 0;  // sessions that did not end, or ended with a message
    for (const SessionOutcome& o : RunSimulatedSeries(command.settings)) {
      const SessionMeasures& m = o.measures;
      std::printf(
          "%s: %.1f s, %.2f tracking errors/min, AAE %.2f px, RMS %.2f px, %d trials, "
          "%.3f correct, mean RT %.1f ms, score %d of %d%s\n",
          o.user_id.c_str(), m.run_seconds, m.errors_per_minute, m.aae, m.rms, m.trials,
          m.proportion_correct, m.mean_rt_ms, m.score, m.nominal_score,
          o.finished ? "" : " (did not finish)");
      for (const std::string& message : o.messages) {
        std::cerr << o.user_id << ": " << message << "\n";
      }
      unfinished += o.finished && o.messages.empty() ? 0 : 1;
    }
    std::printf("Files below %s\n", command.settings.home.c_str());
    return unfinished == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "dualtask-sim: " << error.what() << "\n";
    return 1;
  }
}

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulation/simulation_run.h"
#include "simulation/sweep_shards.h"

namespace dualtask::simulation {

// dualtask-sim's command line.
struct SimulationCommand {
  SimulationSettings settings;
  std::optional<Sweep> sweep;
  // Sessions played at once by a sweep; 0: one per processor.
  int jobs = 0;
  // Only this part of the sweep, written to part_path (empty: the part's default name).
  std::optional<Shard> shard;
  std::string part_path;
  // The arguments that shape the sweep's results (all but --jobs, --shard and --part), which a
  // part file keeps so that its parts can be joined without being told the settings again.
  std::vector<std::string> sweep_arguments;
  std::string error;  // non-empty: the line was refused, for this reason
};

SimulationCommand ParseSimulationCommand(const std::vector<std::string>& arguments);

std::string SimulationUsage();

}  // namespace dualtask::simulation

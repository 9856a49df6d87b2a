#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulation/simulation_run.h"

namespace dualtask::simulation {

// dualtask-sim's command line.
struct SimulationCommand {
  SimulationSettings settings;
  std::optional<Sweep> sweep;
  bool help = false;
  std::string error;  // non-empty: the line was refused, for this reason
};

SimulationCommand ParseSimulationCommand(const std::vector<std::string>& arguments);

std::string SimulationUsage();

}  // namespace dualtask::simulation

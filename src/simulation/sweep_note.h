#pragma once

#include <string>
#include <vector>

#include "simulation/loop_stability.h"
#include "simulation/simulation_run.h"

namespace dualtask::simulation {

// The error rate at which a sweep's knee is read: the participant has lost control of the cursor
// often enough to notice in every minute.
inline constexpr double kKneeErrorsPerMinute = 2.0;

// The linear loop that the settings' participant closes with the task.
LoopSettings LoopOf(const SimulationSettings& settings);

// Two lines for the reader of a lambda sweep: the λ at which the participant's loop stops being
// stable in theory, and where the sweep's error rate passed kKneeErrorsPerMinute.
std::string LambdaSweepNote(const SimulationSettings& settings, const std::vector<SweepRow>& rows);

}  // namespace dualtask::simulation

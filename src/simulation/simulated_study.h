#pragma once

// What keeps simulated participants' data apart from a lab's: the folder they go into holds no
// person's runs (unless mixing was asked for), the dataset they begin says who made it and how,
// and their runs start at times that follow the order of the calls.

#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "simulation/simulation_run.h"

namespace dualtask::simulation {

// Why the series must not be played into its home folder (a person's runs are there, and mixing
// was not asked for); nullopt when it may.
std::optional<std::string> MixRefusal(const SimulationSettings& settings);

// Begins the home folder's dataset, when it has none yet, with a description that names the
// simulator, its seed and the options it was called with. False when it cannot be written.
bool DescribeSimulatedDataset(const SimulationSettings& settings,
                              const std::vector<std::string>& arguments);

// "2024-01-01T09:00", "2024-01-01 09:00:30": local time as a date-time; nullopt for other text.
std::optional<DateTime> ParseStartTime(const std::string& text);

// The computer's local time now.
DateTime LocalClockNow();

}  // namespace dualtask::simulation

#pragma once

#include <optional>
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

// Where the tracking error itself shows the loss of control: a stiff participant can lose the
// cursor in swings that never reach the boundaries, so the error count comes late or never. The
// mean absolute error grows slowly while the loop is stable and jumps once it is not: the onset is
// the middle of the step of λ over which the AAE grows by the largest factor (the sweep's own
// resolution). Nothing when the AAE never grows tenfold over the sweep (control is kept, or lost
// from its start).
inline constexpr double kOnsetAaeGrowth = 10.0;
struct TrackingOnset {
  double lambda = 0;
  const SweepRow* below = nullptr;  // the rows around it
  const SweepRow* above = nullptr;
};
std::optional<TrackingOnset> TrackingErrorOnset(const std::vector<SweepRow>& rows);

// Lines for the reader of a lambda sweep: the λ at which the participant's loop stops being stable
// in theory; the onset of instability in the tracking error; where the error rate passed
// kKneeErrorsPerMinute; and which of the two the theory is compared with (the onset, when the
// sweep shows one). A percentage of the theory only where the theory has a λ above 0.
std::string LambdaSweepNote(const SimulationSettings& settings, const std::vector<SweepRow>& rows);

}  // namespace dualtask::simulation
